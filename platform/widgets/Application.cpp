#include "platform/widgets/Application.h"

#include "platform/core/AppInfo.h"
#include "platform/core/UserState.h"
#include "platform/widgets/HelpViewer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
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

} // namespace

namespace Application {

void Initialize() {
    // Before any dialog: Qt's file dialog keeps its own settings for the user.
    KeepQtSettingsOwn();
    static bool factoryInstalled = false;
    if (!std::exchange(factoryInstalled, true)) QAccessible::installFactory(windowsAsFrames);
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
