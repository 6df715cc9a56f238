#include "platform/widgets/Application.h"

#include "platform/core/AppInfo.h"
#include "platform/widgets/HelpViewer.h"

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
QString helpFile;
}

namespace Application {

void Initialize() {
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
