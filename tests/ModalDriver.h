#pragma once

// Answers the modal boxes and dialogs that the code under test opens: a timer polls the
// active modal widget, records what each box showed, and runs the next queued answer. Tests
// compare the record afterwards, so a box that never came, or came with the wrong text,
// fails the test instead of hanging it. A box still open 3 s after its answer is closed, and
// fails the test that left it when the driver goes.

#include <functional>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QTest>
#include <QTimer>

struct SeenBox {
    QString kind; // "box" for a QMessageBox, else the class name
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

class ModalDriver : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    ModalDriver() {
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
        timer_.start(10);
    }
    ~ModalDriver() override {
        if (stuck_.isEmpty()) return;
        const QByteArray message =
            "left open after its answer: " + stuck_.join(QStringLiteral("; ")).toUtf8();
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", message.constData()); // a helper program: its test sees it fail
    }

    void push(Answer answer) { answers_.enqueue(std::move(answer)); }
    // Presses the button with this text in the next message box.
    void press(const QString& button) {
        push([button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
                if (b->text() == button) return b->click();
            if (box) box->buttons().constFirst()->click(); // never leave a box open
        });
    }
    // Types a name into the next file dialog and accepts it.
    void chooseFile(const QString& name) {
        push([name](QWidget* w) { typeAndAccept(w, name); });
    }
    // The same, for a name the dialog does not give back (it goes into a folder of that name,
    // or cannot take it): when it stays open, the user cancels it.
    void chooseFileOrCancel(const QString& name) {
        push([this, name](QWidget* w) {
            typeAndAccept(w, name);
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                ++cancelled;
                dialog->reject();
            }
        });
    }
    void cancelFile() {
        push([](QWidget* w) {
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        });
    }

    QList<SeenBox> seen;
    int cancelled = 0; // file dialogs cancelled by chooseFileOrCancel
    int unanswered() const { return int(answers_.size()); }

private:
    static void typeAndAccept(QWidget* w, const QString& name) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return;
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(name);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    }

    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        if (w == current_) {
            // Still open after its answer, unasked for: give up on it rather than hang. A test
            // that means to cancel says so (chooseFileOrCancel).
            if (shownFor_.elapsed() > 3000) {
                stuck_ << currentBox_;
                shownFor_.start();
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->reject();
                else
                    w->close();
            }
            return;
        }
        current_ = w;
        shownFor_.start();
        w->installEventFilter(this); // a box hidden and shown again is a new box
        SeenBox s;
        s.title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.kind = QStringLiteral("box");
            s.text = box->text();
            s.icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                s.buttons << b->text();
            if (box->defaultButton()) s.defaultButton = box->defaultButton()->text();
        } else {
            s.kind = QString::fromLatin1(w->metaObject()->className());
        }
        seen << s;
        currentBox_ = QStringLiteral("%1 \"%2\" \"%3\"").arg(s.kind, s.title, s.text);
        if (!answers_.isEmpty()) {
            answers_.dequeue()(w);
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->buttons().constFirst()->click(); // unexpected: record it, never hang
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == current_ && event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            current_ = nullptr;
        }
        return false;
    }

    QTimer timer_;
    QQueue<Answer> answers_;
    QPointer<QWidget> current_;
    QElapsedTimer shownFor_;
    QString currentBox_;
    QStringList stuck_;
};
