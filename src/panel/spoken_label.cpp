#include "spoken_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

namespace zolt {

namespace {

// Dynamic properties that mark a label for the accessible interface below.
constexpr char kDescribedByText[] = "zoltDescribedByText";
constexpr char kClickAction[] = "zoltClickAction";  // the action's description

class SpokenLabelAccessible : public QAccessibleWidget {
public:
    explicit SpokenLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        const bool describedByText = label()->property(kDescribedByText).toBool();
        switch (t) {
        case QAccessible::Name:
            if (!label()->accessibleName().isEmpty())
                return label()->accessibleName();
            return label()->text();
        case QAccessible::Description: return describedByText ? label()->text() : QAccessibleWidget::text(t);
        case QAccessible::Value: return describedByText ? label()->text() : QString();
        case QAccessible::Help: return label()->toolTip();  // the hint, which the description no longer carries
        default: return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        if (clickAction().isEmpty())
            return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    QString localizedActionDescription(const QString& action) const override
    {
        if (action == pressAction() && !clickAction().isEmpty())
            return clickAction();
        return QAccessibleWidget::localizedActionDescription(action);
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction() || clickAction().isEmpty()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        const QPointF centre = QRectF(label()->rect()).center();
        const QPointF global = label()->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label(), &press);
        QApplication::sendEvent(label(), &release);
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    QString clickAction() const { return label()->property(kClickAction).toString(); }
};

QAccessibleInterface* SpokenLabelFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QLabel") || !object || !object->isWidgetType())
        return nullptr;
    if (!object->property(kDescribedByText).toBool() && object->property(kClickAction).toString().isEmpty())
        return nullptr;
    return new SpokenLabelAccessible(static_cast<QLabel*>(object));
}

// Installs the factory once, and makes sure the label is served by it: an interface that Qt
// made for the label before it was marked (an accessibility event while the window definition
// was being set up) is dropped, so the next query makes the label's own.
void UseSpokenInterface(QLabel& label)
{
    static const bool installed = (QAccessible::installFactory(SpokenLabelFactory), true);
    Q_UNUSED(installed);
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(&label);
    if (current && !dynamic_cast<SpokenLabelAccessible*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

}  // namespace

void DescribeByShownText(QLabel& label)
{
    label.setProperty(kDescribedByText, true);
    UseSpokenInterface(label);
}

void SetShownText(QLabel& label, const QString& text)
{
    if (label.text() == text)
        return;
    label.setText(text);
    // Only a listening screen reader needs the event; without one, making it would still look up
    // the label's accessible interface at every tick of a run.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent changed(&label, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void OfferClickAction(QLabel& label, const QString& description)
{
    label.setProperty(kClickAction, description);
    UseSpokenInterface(label);
}

}  // namespace zolt
