// What a screen reader on Linux is told: the names of every accessible object of every
// application on the session's accessibility bus (AT-SPI), one line each, walked from each
// application's root. Orca reads a label by this name.
//   e2e-atspinames
// Ends with 1 when the bus cannot be reached.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSet>
#include <QTextStream>

#include <cstdio>

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

struct Node {
    QString service;
    QString path;
};

QDBusMessage call(QDBusConnection &bus, const Node &node, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

QString name(QDBusConnection &bus, const Node &node)
{
    const QDBusMessage reply = call(bus, node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {accessibleInterface, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QList<Node> children(QDBusConnection &bus, const Node &node)
{
    const QDBusMessage reply = call(bus, node, accessibleInterface, QStringLiteral("GetChildren"));
    QList<Node> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return found;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        found.append(child);
    }
    list.endArray();
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QDBusConnection session = QDBusConnection::sessionBus();
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(address.errorMessage()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().constFirst().toString(),
                                                        QStringLiteral("a11y"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "the accessibility bus does not answer\n");
        return 1;
    }

    QTextStream out(stdout);
    const QStringList services = bus.interface()->registeredServiceNames();
    for (const QString &service : services) {
        // Applications register under their unique names; the registry's own is skipped.
        if (!service.startsWith(u':') || service == bus.baseService())
            continue;
        QList<Node> pending{{service, rootPath}};
        QSet<QString> seen;
        while (!pending.isEmpty()) {
            const Node node = pending.takeFirst();
            if (node.service != service || seen.contains(node.path))
                continue;
            seen.insert(node.path);
            const QString spoken = name(bus, node);
            if (!spoken.isEmpty())
                out << spoken << '\n';
            pending.append(children(bus, node));
        }
    }
    return 0;
}
