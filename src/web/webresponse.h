#pragma once

#include "http/responsebuilder.h"

// The answer to one request of the web interface as it is being assembled.
class WebResponse final : public Http::ResponseBuilder
{
public:
    using ResponseBuilder::status;
    using ResponseBuilder::setHeader;
    using ResponseBuilder::print;
    using ResponseBuilder::response;
};
