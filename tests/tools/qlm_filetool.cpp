// Runs one file operation of the program and prints its outcome, so that tests can run it
// as another user or kill it midway.
//   qlm_filetool load FILE           -> "ok SIZE" | "fail ERRMSG"
//   qlm_filetool save FILE           -> loads FILE and writes it back
//   qlm_filetool saveas FILE NEW     -> loads FILE and writes it to NEW
//   qlm_filetool backup FILE         -> "ok BACKUPNAME" | "fail ERRMSG"
//   qlm_filetool write FILE FUNDS POPULATION [OTHER] -> the editor's own write of FILE: loads
//                                       it in an editing session (then tries to load OTHER:
//                                       "open: TEXT" when that fails), prints "writing", writes
//                                       both fields, printing "ask: QUESTION" for each
//                                       question, each answered Yes: "ok" | "fail TEXT"
//   qlm_filetool store-save STORE    -> stores a placement in STORE (for root: made in its
//                                       store, then copied there): "ok" | "fail"
//   qlm_filetool store-read KEY      -> "Left Top Width Height" from the settings store
//   qlm_filetool store-write KEY LEFT TOP WIDTH HEIGHT -> stores a placement: "ok" | "fail"
//   qlm_filetool guard-hold NAME     -> holds the guard NAME, prints "held", waits forever
//   qlm_filetool guard-try NAME      -> "held" when it could take the guard, else "none"
//   qlm_filetool state-write NAME TEXT -> keeps TEXT as the user's state NAME: "ok"
//   qlm_filetool state-read NAME     -> the user's state NAME, "" when there is none
//   qlm_filetool state-folder NAME   -> the folder kept as NAME, as the open dialog takes it
//   qlm_filetool channel-listen NAME -> listens as the running copy does: "listening", then
//                                       "got FILE" for each file handed over
//   qlm_filetool channel-send NAME FILE -> hands FILE over as a later start: "taken" | "refused"
//   qlm_filetool channel-connect SOCKET FILE -> a stranger's client, without any of the
//                                       program's checks: "taken" | "refused" | "error TEXT"
//   qlm_filetool channel-squat SOCKET -> a stranger's listener at SOCKET: "listening", then
//                                       what its first caller sent, "got TEXT" | "got nothing"
#include "../TestUtil.h"
#include "components/EditingSession.h"
#include "components/SaveRecord.h"
#include "components/vekbkup.h"
#include "components/vekfileio.h"
#include "forms/PlacementKeys.h"
#include "platform/core/InstanceChannel.h"
#include "platform/core/Registry.h"
#include "platform/core/Registry_posix.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/UserState.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

// A socket of the channel's kind at PATH, without any check: -1 on failure, errno set.
int rawSocket(const QString& path, bool listen) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(sizeof addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const auto* a = reinterpret_cast<const sockaddr*>(&addr);
    if (fd >= 0 && (listen ? ::bind(fd, a, sizeof addr) == 0 && ::listen(fd, 1) == 0
                           : ::connect(fd, a, sizeof addr) == 0))
        return fd;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN); // as the program: a file size limit fails a write
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() < 3) return 2;
    const QString& cmd = args[1];
    if (cmd == "load" || cmd == "save" || (cmd == "saveas" && args.size() > 3)) {
        TVekFileDump dump;
        dump.SetFileName(args[2]);
        bool ok = dump.LoadFile();
        if (ok && cmd == "saveas") dump.SetFileName(args[3]);
        if (ok && cmd != "load") ok = dump.SaveFile();
        out << (ok ? QStringLiteral("ok %1").arg(dump.GetSize()) : "fail " + dump.ErrMsg()) << "\n";
        return 0;
    }
    if (cmd == "write" && (args.size() == 5 || args.size() == 6)) {
        // One thread and no event loop: every run makes the same calls in the same order.
        TEditingSession session;
        if (!session.Load(args[2])) {
            out << "fail " << session.ErrMsg() << "\n";
            return 0;
        }
        if (args.size() == 6 && !session.Load(args[5])) out << "open: " << session.ErrMsg() << "\n";
        out << "writing" << Qt::endl;
        struct : TSessionQuestions {
            QTextStream* out;
            bool GoOn(SessionQuestion question) override {
                *out << "ask: " << QuestionText(question) << Qt::endl;
                return true;
            }
        } yes;
        yes.out = &out;
        const WriteResult result = session.Write({args[3], args[4]}, yes);
        out << (result.kind == WriteResult::Written ? QStringLiteral("ok") : "fail " + result.text)
            << "\n";
        return 0;
    }
    if (cmd == "backup") {
        TVekBackUpFile backup;
        backup.SetOrgFileName(args[2]);
        const bool ok = backup.BackUp();
        out << (ok ? "ok " + backup.BackUpFileName() : "fail " + backup.ErrMsg()) << "\n";
        return 0;
    }
    if (cmd == "guard-hold") {
        out << (CreateGuard(args[2]) ? "held" : "failed") << Qt::endl;
        for (;;)
            ::pause();
    }
    if (cmd == "guard-try") {
        out << (CreateGuard(args[2]) && GuardExists(args[2]) ? "held" : "none") << "\n";
        return 0;
    }
    if (cmd == "state-write" && args.size() == 4) {
        WriteUserState(args[2], args[3]);
        out << "ok\n";
        return 0;
    }
    if (cmd == "state-folder") {
        out << ReadUserFolder(args[2]) << "\n";
        return 0;
    }
    if (cmd == "state-read") {
        out << ReadUserState(args[2]) << "\n";
        return 0;
    }
    if (cmd == "channel-listen") {
        InstanceChannel channel;
        QObject::connect(&channel, &InstanceChannel::Received,
                         [&out](const QString& file) { out << "got " << file << Qt::endl; });
        out << (channel.Listen(args[2]) ? "listening" : "failed") << Qt::endl;
        return app.exec();
    }
    if (cmd == "channel-send" && args.size() == 4) {
        out << (HandOver(args[2], args[3]) ? "taken" : "refused") << "\n";
        return 0;
    }
    if (cmd == "channel-connect" && args.size() == 4) {
        const int fd = rawSocket(args[2], false);
        if (fd < 0) {
            out << "error " << std::strerror(errno) << "\n";
            return 0;
        }
        const QByteArray message = QFile::encodeName(args[3]) + '\0';
        char answer = 0;
        const bool taken = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) ==
                               message.size() &&
                           ::recv(fd, &answer, 1, 0) == 1;
        out << (taken ? "taken" : "refused") << "\n";
        return 0;
    }
    if (cmd == "channel-squat") {
        const int fd = rawSocket(args[2], true);
        out << (fd >= 0 ? "listening" : "failed") << Qt::endl;
        const int peer = fd >= 0 ? ::accept(fd, nullptr, nullptr) : -1;
        char buffer[8192];
        const ssize_t n = peer >= 0 ? ::recv(peer, buffer, sizeof buffer, 0) : -1;
        out << (n > 0 ? "got " + QString::fromLocal8Bit(buffer, n - 1) : "got nothing") << "\n";
        return 0;
    }
    if (cmd == "store-read") {
        TRegistry store;
        store.OpenKey(args[2], false);
        try {
            const qint32 top = store.ReadInteger(QStringLiteral("Top"));
            const qint32 left = store.ReadInteger(QStringLiteral("Left"));
            out << left << " " << top << " " << store.ReadInteger(QStringLiteral("Width")) << " "
                << store.ReadInteger(QStringLiteral("Height")) << "\n";
        } catch (const Exception&) {
            out << "none\n";
        }
        return 0;
    }
    if (cmd == "store-write" && args.size() == 7) {
        TRegistry store;
        bool ok = store.OpenKey(args[2], true);
        try {
            // In the order the program reads them, in one change as the program makes it.
            QList<std::pair<QString, qint32>> values;
            for (const auto& [name, arg] :
                 {std::pair{"Top", 4}, {"Left", 3}, {"Width", 5}, {"Height", 6}})
                values.append({QLatin1String(name), args[arg].toInt()});
            if (ok) store.WriteIntegers(values);
        } catch (const Exception&) {
            ok = false;
        }
        out << (ok ? "ok" : "fail") << "\n";
        return 0;
    }
    if (cmd == "store-save") {
        // Made where this user's machine-wide store is, then copied to the name given: root's
        // has one place, which must then be the run's own.
        qputenv("QLMEDIT_REGISTRY", QFile::encodeName(args[2]));
        testutil::needPrivateVarLib();
        bool ok = false;
        {
            TRegistry store;
            ok = store.OpenKey(kUnit1PlacementKey, true);
            try {
                if (ok) store.WriteInteger(QStringLiteral("Top"), 1);
            } catch (const Exception&) {
                ok = false;
            }
        }
        const QString made = MachineStorePath();
        if (ok && made != args[2]) ok = QFile::copy(made, args[2]);
        out << (ok ? "ok" : "fail") << "\n";
        return 0;
    }
    return 2;
}
