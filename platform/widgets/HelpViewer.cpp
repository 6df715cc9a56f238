#include "platform/widgets/HelpViewer.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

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
    resize(560, 480);
}

THelpViewer* THelpViewer::Instance() {
    return instance_;
}

void THelpViewer::Show(const QString& file, int context) {
    if (!instance_) instance_ = new THelpViewer();
    instance_->open(file, context);
    instance_->show();
    instance_->raise();
    instance_->activateWindow();
}

void THelpViewer::open(const QString& file, int context) {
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
    browser_->setSearchPaths({QFileInfo(file).absolutePath()});
    browser_->setHtml(QString::fromUtf8(f.readAll()));
    setWindowTitle(browser_->documentTitle().isEmpty() ? QStringLiteral("ヘルプ")
                                                       : browser_->documentTitle());
    browser_->scrollToAnchor(QStringLiteral("context-%1").arg(context));
}
