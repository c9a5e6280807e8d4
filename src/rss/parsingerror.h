#pragma once

#include "core/exceptions.h"

namespace RSS
{
    // A stored RSS document (such as the rules file) that cannot be read as such.
    class ParsingError : public RuntimeError
    {
    public:
        using RuntimeError::RuntimeError;
    };
}
