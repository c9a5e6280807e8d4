#pragma once

#include <QObject>

class IApplication;

// Gives a component of the running application a way back to the application
// object without a global.
class ApplicationComponentBase
{
public:
    virtual ~ApplicationComponentBase() = default;

    IApplication *app() const;

protected:
    explicit ApplicationComponentBase(IApplication *app);

private:
    IApplication *m_app = nullptr;
};

template <typename Base>
class ApplicationComponent : public Base, public ApplicationComponentBase
{
public:
    explicit ApplicationComponent(IApplication *app, QObject *parent = nullptr)
        : Base(parent)
        , ApplicationComponentBase(app)
    {
    }
};
