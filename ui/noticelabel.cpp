/*
 * Makes Qt's accessibility layer treat a NoticeLabel as a notification. The first label
 * constructed installs a factory, which Qt then asks for an interface when one is needed for an
 * object. That interface reports the label's current text as its name unless an accessible name
 * was set.
 */
#include "ui/noticelabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class NoticeAccessible final : public QAccessibleWidget
{
public:
    explicit NoticeAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override
    {
        // What it says is its name, as for any label.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *noticeInterface(const QString &className, QObject *object)
{
    // Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("NoticeLabel") && object && object->isWidgetType())
        return new NoticeAccessible(static_cast<NoticeLabel *>(object));
    return nullptr;
}

} // namespace

NoticeLabel::NoticeLabel(QWidget *parent)
    : QLabel(parent)
{
    // A static's initializer runs once per process, so later labels do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(noticeInterface);
        return true;
    }();
    Q_UNUSED(installed)
}

NoticeLabel::~NoticeLabel() = default;
