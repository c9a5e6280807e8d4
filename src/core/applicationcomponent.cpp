/*
 * Stores the application pointer given at construction and hands it back.
 */
#include "applicationcomponent.h"

ApplicationComponentBase::ApplicationComponentBase(IApplication *app)
    : m_app {app}
{
}

IApplication *ApplicationComponentBase::app() const
{
    return m_app;
}
