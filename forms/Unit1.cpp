#include "forms/Unit1.h"

#include "components/EditingSession.h"
#include "forms/Aboutman.h"
#include "forms/PlacementKeys.h"
#include "platform/core/AppInfo.h"
#include "platform/core/Exception.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ExitWatcher.h"
#include "platform/widgets/FormFrame.h"
#include "platform/widgets/FrameWatcher.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/Placement.h"
#include "ui_Unit1.h"

#include <array>
#include <functional>
#include <memory>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVariant>
#include <QWindow>
#include <utility>

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
    // Asked first, so that the window manager answers while the form is made: the form file
    // sets nothing that the frame depends on (no fixed size, no window flags).
    std::unique_ptr<TFrameQuestion> frame = TFrameQuestion::Ask(this);
    // The window's font is 12 pixels high; the others the form sets, the six buttons' and the
    // frame's (its labels and edit boxes take it), 15.
    Application::BuildWithInstalledFaces(
        this, [this] { ui->setupUi(this); },
        [this](const QWidget* w) { return w == this ? 12 : 15; });

#ifdef Q_OS_WIN
    const QString saves = QStringLiteral("*.qlm"); // the system matches names in any case
#else
    const QString saves = QStringLiteral("*.[qQ][lL][mM]");
#endif
    OpenDialog1 = new TOpenDialog(this, QStringLiteral("セーブデータ（*.QLM）"), saves);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    Session1 = new TEditingSession(this);
    Session1->setObjectName(QStringLiteral("Session1"));
    Frame = new TFormFrame(this, poScreenCenter, std::move(frame));

    connect(ui->Button1, &QPushButton::clicked, this,
            Guarded([this] { Button1Click(ui->Button1); }));
    connect(ui->Button2, &QPushButton::clicked, this,
            Guarded([this] { Button2Click(ui->Button2); }));
    connect(ui->Button3, &QPushButton::clicked, this,
            Guarded([this] { Button3Click(ui->Button3); }));
    connect(ui->Button4, &QPushButton::clicked, this,
            Guarded([this] { Button4Click(ui->Button4); }));
    connect(ui->Button5, &QPushButton::clicked, this,
            Guarded([this] { Button5Click(ui->Button5); }));
    connect(ui->Button6, &QPushButton::clicked, this,
            Guarded([this] { Button6Click(ui->Button6); }));
    // Keys for the commands. The key acts as a click: the focus moves to the button first, so
    // that leaving an edit box checks it, and a disabled button takes no key.
    const std::pair<QPushButton*, QKeySequence> keys[] = {
        {ui->Button1, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {ui->Button3, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {ui->Button4, QKeySequence(Qt::Key_F1)},
        {ui->Button6, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto& [button, key] : keys) {
        button->setShortcut(key); // also what a screen reader names as the button's key
        button->installEventFilter(this);
    }
    setAcceptDrops(true);
    ui->Edit1->installEventFilter(this);
    ui->Edit2->installEventFilter(this);
    new ExitWatcher(ui->Edit1, Guarded([this] { Edit1Exit(ui->Edit1); }));
    new ExitWatcher(ui->Edit2, Guarded([this] { Edit2Exit(ui->Edit2); }));

    Application::SetHelpFile(HelpFileForExecutable(QCoreApplication::applicationFilePath()));
    Guarded([this] { FormCreate(this); })();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(QObject*) {
    LoadPlacement(this, kUnit1PlacementKey);
    ui->TabControl1->hide();
    ui->Button2->setEnabled(false);
    ui->Button3->setEnabled(false);
}

void TForm1::FormClose(QObject*) {
    SavePlacement(this, kUnit1PlacementKey);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(this); })();
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The status bar is docked along the bottom edge at its designed height; everything else
    // stays where it is. A form file cannot dock a control in a window without a layout.
    const int bar = ui->StatusBar1->height();
    ui->StatusBar1->setGeometry(0, height() - bar, width(), bar);
}

QLineEdit* TForm1::editOf(const SaveField& field) const {
    return &field == &kFunds ? ui->Edit1 : ui->Edit2;
}

void TForm1::ShowFields() {
    for (const SaveField& field : kSaveFields)
        editOf(field)->setText(FormatFieldValue(Session1->Value(field)));
}

void TForm1::checkField(QLineEdit* edit, const SaveField& field) {
    exitRefused_ = true; // until the text has passed
    const qint32 value = ParseFieldText(edit->text());
    if (value < 0 || value > field.Maximum) {
        MessageBox(QString::fromUtf16(field.RangeMessage), QString::fromUtf16(kRangeCaption),
                   MB_OK | MB_ICONINFORMATION);
        edit->setText(QStringLiteral("0"));
        // The box has closed and the focus has moved on: a screen reader hears the reset as
        // a change of this box's value.
        QAccessibleValueChangeEvent said(edit, edit->text());
        QAccessible::updateAccessibility(&said);
        return;
    }
    exitRefused_ = false;
}

void TForm1::Edit1Exit(QObject* Sender) {
    checkField(qobject_cast<QLineEdit*>(Sender), kFunds);
}

void TForm1::Edit2Exit(QObject* Sender) {
    checkField(qobject_cast<QLineEdit*>(Sender), kPopulation);
}

void TForm1::Button1Click(QObject*) {
    OpenDialog1->SetFileName(QString());
    // A cancel changes nothing: the loaded save stays the one that Write writes.
    if (OpenDialog1->Execute()) openChosen(OpenDialog1->FileName());
}

// What follows the open dialog, whether the name came from it or from a drop. A file that
// does not load changes nothing but the message.
void TForm1::openChosen(const QString& chosen) {
    // As the system writes names: what the status bar and the messages show.
    const QString file = QDir::toNativeSeparators(chosen);
    if (Session1->Load(file))
        showLoaded(file);
    else
        ShowMessage(Session1->ErrMsg());
}

void TForm1::showLoaded(const QString& file) {
    ui->StatusBar1->SetPanelText(file);
    ui->TabControl1->show();
    ui->Button2->setEnabled(true);
    ui->Button3->setEnabled(true);
    ShowFields();
    OpenDialog1->Remember(file);
}

namespace {

// The local file that a drag brings, its first one: empty for anything else.
QString draggedFile(const QMimeData* mime) {
    if (!mime->hasUrls() || mime->urls().isEmpty()) return QString();
    QUrl first = mime->urls().constFirst();
    // A host other than this one names another machine's file, which Qt would give as a
    // network path.
    const QString host = first.host();
    if (!first.isLocalFile() ||
        (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0))
        return QString();
    first.setHost(QString());
    return first.toLocalFile();
}

} // namespace

// A file dropped anywhere on the window opens as if chosen in the open dialog. Any drag of
// URLs is the window's, also over an edit box, so that none is pasted there as text; it is
// refused unless it brings a local file and no dialog or box is up.
bool TForm1::dragFilter(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        if (!draggedFile(drag->mimeData()).isEmpty() && !QApplication::activeModalWidget())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls()) return false;
        const QString file = draggedFile(drop->mimeData());
        if (file.isEmpty() || QApplication::activeModalWidget()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // After the drag has ended: the messages that may follow are modal.
        QMetaObject::invokeMethod(this, Guarded([this, file] { FormDragDrop(this, file); }),
                                  Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

// Values typed in the boxes that the save does not hold: a text that is no number counts.
bool TForm1::typedUnwritten() const {
    if (!Session1->Loaded()) return false;
    for (const SaveField& field : kSaveFields) {
        try {
            if (ParseFieldText(editOf(field)->text()) != Session1->Value(field)) return true;
        } catch (const EConvertError&) {
            return true;
        }
    }
    return false;
}

// A file from outside the window's own buttons (a drop, a later start) opens as if chosen in
// the open dialog, but never drops what was typed without asking.
void TForm1::FormDragDrop(QObject*, const QString& file) {
    if (QApplication::activeModalWidget()) return;
    if (typedUnwritten() &&
        MessageBox(QStringLiteral("入力した値はまだ書き込まれていません。破棄して開きますか？"),
                   QStringLiteral("確認"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    openChosen(file);
}

namespace {

// The largest save loaded before the window is first drawn. A larger one takes a good part of
// a second or more to read, and a window on the screen that is not yet drawn shows black
// meanwhile: it is loaded once the window has been drawn.
const qint64 kLoadedBeforeDrawn = qint64(64) << 20;

} // namespace

void TForm1::OpenWhenShown(const QString& given) {
    const QString file = QDir::toNativeSeparators(given);
    QWindow* window = windowHandle();
    if (window && !window->isExposed()) {
        // Loaded before it is first drawn, the window is drawn once, with the save's values.
        // A load that fails changes nothing and is tried again once the window is up, so
        // that its message stands over the window.
        if (QFileInfo(file).size() <= kLoadedBeforeDrawn && !QApplication::activeModalWidget() &&
            Session1->Load(file)) {
            showLoaded(file);
            return;
        }
        startFile_ = file;
        window->installEventFilter(this);
        return;
    }
    QMetaObject::invokeMethod(this, Guarded([this, file] { FormDragDrop(this, file); }),
                              Qt::QueuedConnection);
}

void TForm1::OpenHandedOver(const QString& file) {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow(); // on Wayland as far as the compositor grants it
    // A box that is up stays in front of the window: it is what must be answered first.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    if (file.isEmpty()) return;
    handedOver_ = file; // the last one given wins
    openHandedOverWhenFree();
}

void TForm1::openHandedOverWhenFree() {
    QMetaObject::invokeMethod(this, Guarded([this] {
                                  if (handedOver_.isEmpty() || QApplication::activeModalWidget())
                                      return;
                                  FormDragDrop(this, std::exchange(handedOver_, QString()));
                              }),
                              Qt::QueuedConnection);
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowUnblocked && !handedOver_.isEmpty())
        openHandedOverWhenFree();
    return QWidget::event(event);
}

void TForm1::pressByKey(QPushButton* button) {
    if (!button->isEnabled() || QApplication::activeModalWidget()) return;
    exitRefused_ = false;
    button->setFocus(Qt::ShortcutFocusReason);
    // The check of the edit box just left may have shown a box; the click comes after it,
    // and only when the check passed: a refused text is for the user to mend first.
    if (!exitRefused_ && button->isEnabled() && !QApplication::activeModalWidget()) button->click();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Edit1 || watched == ui->Edit2) return dragFilter(event);
    if (event->type() == QEvent::Shortcut)
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
            pressByKey(button);
            return true; // instead of Qt's delayed click, which would not wait for the check
        }
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        OpenWhenShown(startFile_);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!dragFilter(event)) QWidget::dragEnterEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!dragFilter(event)) QWidget::dragMoveEvent(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!dragFilter(event)) QWidget::dropEvent(event);
}

void TForm1::Button2Click(QObject*) {
    ShowFields();
}

namespace {

// The session's questions, as warnings with Yes and No, No the default.
class AskTheUser : public TSessionQuestions {
public:
    bool GoOn(SessionQuestion question) override {
        return MessageBox(QuestionText(question), QStringLiteral("確認"),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    }
};

} // namespace

void TForm1::Button3Click(QObject*) {
    AskTheUser user;
    const WriteResult result = Session1->Write({ui->Edit1->text(), ui->Edit2->text()}, user);
    switch (result.kind) {
    case WriteResult::Written:
        ShowMessage(QStringLiteral("データを書き換えました。"));
        break;
    case WriteResult::NotANumber:
        throw EConvertError(result.text);
    case WriteResult::OutOfRange:
        MessageBox(result.text, QString::fromUtf16(kRangeCaption), MB_OK | MB_ICONINFORMATION);
        break;
    case WriteResult::Declined:
        break;
    case WriteResult::Failed:
        ShowMessage(result.text);
        break;
    }
}

void TForm1::Button4Click(QObject*) {
    Application::HelpContext(1);
}

void TForm1::Button5Click(QObject*) {
    // A fresh dialog each time, so the credits scroll from the start.
    std::unique_ptr<TfrmAboutMan> about = std::make_unique<TfrmAboutMan>(this);
    about->exec();
}

void TForm1::Button6Click(QObject*) {
    if (MessageBox(QStringLiteral("作業を終了しますか？"), QStringLiteral("終了"),
                   MB_YESNO | MB_ICONQUESTION) == IDYES)
        close();
}
