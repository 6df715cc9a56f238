#include "platform/widgets/Application.h"

#include "platform/core/AppInfo.h"
#include "platform/core/UserState.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/HelpViewer.h"
#include "platform/widgets/LineEditInterface.h"

#include <cstdio>
#include <cstdlib>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTranslator>
#include <QWidget>
#include <utility>

#ifdef Q_OS_WIN
#include <QAbstractAnimation>
#include <QApplication>
#include <QProxyStyle>
#include <QStyleOption>
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

QString helpFile;

// The faces the windows were designed with, and the Japanese gothic faces that Linux has to
// draw them, the best first.
struct DesignedFace {
    QString designed;
    QStringList installed;
};
const DesignedFace kDesignedFaces[] = {
    {QStringLiteral("ＭＳ Ｐゴシック"),
     {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
      QStringLiteral("Noto Sans CJK JP")}},
    {QStringLiteral("ＭＳ ゴシック"),
     {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")}},
};

#ifdef Q_OS_WIN
// The Japanese gothic face that the Windows build carries beside the program.
const QString kShippedFace = QStringLiteral("IPAPGothic");
const QString kShippedFaceFile = QStringLiteral("ipagp.ttf");

// Where no installed face draws Japanese, the face in FOLDER is registered for this process
// and drawn for the designed faces; true when it was.
bool useShippedFaceWhereNoneInstalled(const QString& folder) {
    // A Japanese Windows keeps its own faces; one without any gets the face shipped with the
    // program, for this process alone, in place of both designed faces.
    if (!QFontDatabase::families(QFontDatabase::Japanese).isEmpty()) return false;
    if (QFontDatabase::addApplicationFont(folder + QStringLiteral("/") + kShippedFaceFile) < 0)
        return false;
    for (const DesignedFace& face : kDesignedFaces)
        QFont::insertSubstitution(face.designed, kShippedFace);
    return true;
}

// The application's style draws a default button, and a focused button that takes Enter,
// as the system's style does, but still: Qt's Windows style pulses it from a timer that
// keeps the program busy while nothing happens.
class StillDefaultButtons : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButtonBevel || !button ||
            !(button->features & QStyleOptionButton::DefaultButton) || !option->styleObject)
            return;
        // Drawn at the pulse's first frame, the default button's own look; the pulse ends
        // before it ticks, and the next drawing starts another.
        for (QAbstractAnimation* animation : option->styleObject->findChildren<QAbstractAnimation*>(
                 QString(), Qt::FindDirectChildrenOnly))
            animation->stop();
    }
};
#endif

// The families to name for each designed face, looked up once: the installed family that
// draws it, then the designed face itself only where it is installed too. A second family the
// font system lacks makes it look up the first one's fallbacks for every font at once; the
// first draws the form's text either way. None where nothing installed draws the face.
const QHash<QString, QStringList>& installedFamilies() {
    static const QHash<QString, QStringList> families = [] {
        QHash<QString, QStringList> found;
        const QStringList all = QFontDatabase::families();
        for (const DesignedFace& face : kDesignedFaces)
            for (const QString& family : face.installed)
                if (all.contains(family, Qt::CaseInsensitive)) {
                    QStringList named{family};
                    if (all.contains(face.designed, Qt::CaseInsensitive)) named << face.designed;
                    found.insert(face.designed, named);
                    break;
                }
        return found;
    }();
    return families;
}

// A window made of a plain widget is a frame with its caption to a screen reader, as the
// windows the program was designed with are; Qt would offer it as a nameless filler.
QAccessibleInterface* windowsAsFrames(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

// A message box as a screen reader should take it: a box with an icon (a question, a warning,
// an error) is an alert, the plain message dialog with its result only a dialog; Qt makes
// every box an alert. Its caption names it. A reader says an alert's text from its label and
// would say a description after it once more; in a dialog it skips a label that short, so
// there the text is the description.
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
            return role() == QAccessible::Dialog ? box()->text() : box()->accessibleDescription();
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

// While it lives, every font set on the window or on a widget made inside it names the
// installed family of its designed face and gets its character height, at once: some widgets
// measure their text as soon as they are made, and a face the font system lacks costs it a
// search, a height not yet set a font engine that draws nothing.
class InstalledFaces : public QObject {
public:
    InstalledFaces(QWidget* window, const std::function<int(const QWidget*)>& pixels)
        : window_(window), pixels_(pixels) {
        window->installEventFilter(this);
    }
    ~InstalledFaces() override {
        window_->removeEventFilter(this);
        for (QObject* child : window_->findChildren<QObject*>())
            child->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        else if (event->type() == QEvent::FontChange && watched->isWidgetType())
            useInstalled(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void useInstalled(QWidget* widget) const {
        QFont font = widget->font();
        // Only the fonts set here; the others follow their parent's.
        if (!(font.resolveMask() & QFont::FamiliesResolved) || font.families().isEmpty()) return;
        const QStringList installed = installedFamilies().value(font.families().constFirst());
        if (!installed.isEmpty()) font.setFamilies(installed);
        font.setPixelSize(pixels_(widget));
        if (font != widget->font()) widget->setFont(font); // again here, then as it is
    }

    QWidget* window_;
    std::function<int(const QWidget*)> pixels_;
};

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
        QAccessible::installFactory(LineEditInterface::create);
    }
    // The designed faces, drawn with the Japanese gothic faces that Linux has.
    for (const DesignedFace& face : kDesignedFaces)
        QFont::insertSubstitutions(face.designed, face.installed);
#ifdef Q_OS_WIN
    useShippedFaceWhereNoneInstalled(QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/fonts"));
    QApplication::setStyle(new StillDefaultButtons);
#endif
    // The interface is Japanese whatever the locale, Qt's file dialog included.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

void BuildWithInstalledFaces(QWidget* window, const std::function<void()>& build,
                             const std::function<int(const QWidget*)>& pixels) {
    InstalledFaces faces(window, pixels);
    build();
}

int Finish(int code) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return code;
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    // The leak check runs at exit, which this skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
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
