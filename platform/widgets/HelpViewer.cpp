/*
 * Shows help in a single reusable window. Show creates and places it when there is none, loads the
 * file through open, then brings the window to the front. Once a closed viewer has been deleted,
 * the shared QPointer reads null, so a later Show builds and centres a new one.
 */
#include "platform/widgets/HelpViewer.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QSize>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

QPointer<THelpViewer> THelpViewer::instance_;

THelpViewer::THelpViewer() : QWidget(nullptr, Qt::Window), browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false); // closing the editor ends the program
    setWindowTitle(QStringLiteral("ヘルプ"));
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

THelpViewer* THelpViewer::Instance() {
    return instance_;
}

void THelpViewer::Show(const QString& file, int context) {
    if (!instance_) {
        instance_ = new THelpViewer();
        // Centred on the screen of the window that asked, at a size that fits it.
        const QWidget* asking = QApplication::activeWindow();
        const QScreen* screen = asking ? asking->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        // At most nine tenths of the area: 800 by 600 allows 720 by 540, so 560 by 480 stays; 600
        // by 500 cuts it to 540 by 450.
        const QSize size = QSize(560, 480).boundedTo(area.size() * 9 / 10);
        instance_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
    }
    instance_->open(file, context);
    instance_->show();
    instance_->raise();
    instance_->activateWindow();
}

void THelpViewer::open(const QString& file, int context) {
    // Recorded before the file is tried, so File and Context name the last request even when
    // reading fails.
    file_ = file;
    context_ = context;
    QFile f(file);
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) {
        browser_->setPlainText(QStringLiteral("ヘルプファイル「%1」を開けません。\n"
                                              "ファイルがあるか、読み込めるかを確かめてください。")
                                   .arg(file));
        setWindowTitle(QStringLiteral("ヘルプ"));
        return;
    }
    // Set before the HTML, which comes as bare text without a base address: relative images are
    // looked up in the help file's folder.
    browser_->setSearchPaths({QFileInfo(file).absolutePath()});
    browser_->setHtml(QString::fromUtf8(f.readAll()));
    setWindowTitle(browser_->documentTitle().isEmpty() ? QStringLiteral("ヘルプ")
                                                       : browser_->documentTitle());
    // Needs the document loaded: context 12 scrolls to "context-12", and a missing anchor scrolls
    // nothing.
    browser_->scrollToAnchor(QStringLiteral("context-%1").arg(context));
}
