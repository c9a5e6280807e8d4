#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace Net
{
    // The one place where the program's services (the embedded tracker, the
    // web interface) ask for their TCP ports to be opened on the router by
    // UPnP/NAT-PMP. Each service names its wish by a profile and hands over
    // the whole set of ports that profile wants. The BitTorrent listening
    // ports are not among them: the engine maps those itself.
    class PortForwarder : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(PortForwarder)

    public:
        // The process-wide instance, or null when none exists.
        static PortForwarder *instance();

        ~PortForwarder() override;

        virtual bool isEnabled() const = 0;
        virtual void setEnabled(bool enabled) = 0;

        virtual void setPorts(const QString &profile, QSet<quint16> ports) = 0;
        virtual void removePorts(const QString &profile) = 0;

    protected:
        // Registers the new object as the instance.
        explicit PortForwarder(QObject *parent = nullptr);

    private:
        static PortForwarder *m_instance;
    };
}
