#include "platform/widgets/Application.h"

#include "platform/core/AppInfo.h"
#include "platform/core/UserState.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/HelpViewer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QObject>
#include <QTranslator>
#include <QWidget>
#include <utility>

namespace {

QString helpFile;

// A window made of a plain widget is a frame with its caption to a screen reader, as the
// windows the program was designed with are; Qt would offer it as a nameless filler.
QAccessibleInterface* windowsAsFrames(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

// A message box as a screen reader should take it: a box with an icon (a question, a warning,
// an error) is an alert, the plain message dialog with its result only a dialog; Qt makes
// every box an alert. Its caption names it, its text describes it.
class MessageBoxInterface : public QAccessibleWidget {
public:
    // The role is read each time: the box may get its icon after it was first asked for.
    explicit MessageBoxInterface(QMessageBox* box) : QAccessibleWidget(box, QAccessible::Dialog) {}
    QAccessible::Role role() const override {
        return box()->icon() == QMessageBox::NoIcon ? QAccessible::Dialog
                                                    : QAccessible::AlertMessage;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return box()->windowTitle();
        case QAccessible::Description:
        case QAccessible::Value:
            return box()->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

private:
    QMessageBox* box() const { return static_cast<QMessageBox*>(widget()); }
};

// The frame around fields groups them under its name for a screen reader.
QAccessibleInterface* framesAsGroups(const QString& className, QObject* object) {
    if (className != QLatin1String("TTabControl") || !object) return nullptr;
    auto* frame = qobject_cast<TTabControl*>(object);
    return frame ? new QAccessibleWidget(frame, QAccessible::Grouping) : nullptr;
}

QAccessibleInterface* messageBoxes(const QString& className, QObject* object) {
    if (className != QLatin1String("QMessageBox") || !object) return nullptr;
    auto* box = qobject_cast<QMessageBox*>(object);
    return box ? new MessageBoxInterface(box) : nullptr;
}

} // namespace

namespace Application {

void Initialize() {
    // Before any dialog: Qt's file dialog keeps its own settings for the user.
    KeepQtSettingsOwn();
    static bool factoryInstalled = false;
    if (!std::exchange(factoryInstalled, true)) {
        QAccessible::installFactory(windowsAsFrames);
        QAccessible::installFactory(messageBoxes);
        QAccessible::installFactory(framesAsGroups);
    }
    // The designed faces, drawn with the Japanese gothic faces that Linux has.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(
        QStringLiteral("ＭＳ ゴシック"),
        {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")});
    // The interface is Japanese whatever the locale, Qt's file dialog included.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

QString Title() {
    return TitleForExecutable(QCoreApplication::applicationFilePath());
}

void SetHelpFile(const QString& path) {
    helpFile = path;
}

QString HelpFile() {
    return helpFile;
}

void HelpContext(int context) {
    THelpViewer::Show(helpFile, context);
}

} // namespace Application
