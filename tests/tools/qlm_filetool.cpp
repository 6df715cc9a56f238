// Runs one file operation of the program and prints its outcome, so that tests can run it
// as another user or kill it midway.
//   qlm_filetool load FILE           -> "ok SIZE" | "fail ERRMSG"
//   qlm_filetool save FILE           -> loads FILE and writes it back
//   qlm_filetool saveas FILE NEW     -> loads FILE and writes it to NEW
//   qlm_filetool backup FILE         -> "ok BACKUPNAME" | "fail ERRMSG"
//   qlm_filetool write FILE FUNDS POPULATION -> the editor's write of FILE, step for step:
//                                       loads it, prints "writing", makes the backup, puts
//                                       both fields and saves: "ok" | "fail ERRMSG"
//   qlm_filetool store-save STORE    -> stores a placement in STORE: "ok" | "fail"
//   qlm_filetool store-read KEY      -> "Left Top Width Height" from the settings store
//   qlm_filetool store-write KEY LEFT TOP WIDTH HEIGHT -> stores a placement: "ok" | "fail"
//   qlm_filetool guard-hold NAME     -> holds the guard NAME, prints "held", waits forever
//   qlm_filetool guard-try NAME      -> "held" when it could take the guard, else "none"
//   qlm_filetool state-write NAME TEXT -> keeps TEXT as the user's state NAME: "ok"
//   qlm_filetool state-read NAME     -> the user's state NAME, "" when there is none
#include "components/vekbkup.h"
#include "components/vekfileio.h"
#include "forms/PlacementKeys.h"
#include "forms/SaveRecord.h"
#include "platform/core/Registry.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/UserState.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <unistd.h>

int main(int argc, char** argv) {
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
    if (cmd == "write" && args.size() == 5) {
        // One thread and no event loop: every run makes the same calls in the same order.
        TVekFileDump dump;
        TVekBackUpFile backup;
        dump.SetFileName(args[2]);
        if (!dump.LoadFile()) {
            out << "fail " << dump.ErrMsg() << "\n";
            return 0;
        }
        out << "writing" << Qt::endl;
        backup.SetOrgFileName(args[2]);
        backup.SetBackUpFileName(QString());
        backup.BackUp();
        for (const auto& [field, value] : {std::pair{kFunds, args[3]}, {kPopulation, args[4]}}) {
            dump.SetOffset(field.Offset);
            dump.WriteLong(value.toInt(), 0);
        }
        out << (dump.SaveFile() ? QStringLiteral("ok") : "fail " + dump.ErrMsg()) << "\n";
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
    if (cmd == "state-read") {
        out << ReadUserState(args[2]) << "\n";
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
            // In the order the program reads them.
            for (const auto& [name, arg] :
                 {std::pair{"Top", 4}, {"Left", 3}, {"Width", 5}, {"Height", 6}})
                if (ok) store.WriteInteger(QLatin1String(name), args[arg].toInt());
        } catch (const Exception&) {
            ok = false;
        }
        out << (ok ? "ok" : "fail") << "\n";
        return 0;
    }
    if (cmd == "store-save") {
        qputenv("QLMEDIT_REGISTRY", QFile::encodeName(args[2]));
        TRegistry store;
        bool ok = store.OpenKey(kUnit1PlacementKey, true);
        try {
            if (ok) store.WriteInteger(QStringLiteral("Top"), 1);
        } catch (const Exception&) {
            ok = false;
        }
        out << (ok ? "ok" : "fail") << "\n";
        return 0;
    }
    return 2;
}
