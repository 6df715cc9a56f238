#include "components/vekbkup.h"

#include "platform/core/FileHandle.h"
#include "platform/core/PathSplit.h"
#include "platform/core/TextUtils.h"

TVekBackUpFile::TVekBackUpFile(QObject* owner) : QObject(owner) {}

TVekBackUpFile::~TVekBackUpFile() = default;

bool TVekBackUpFile::BackUp() {
    const QString org = Trim(FOrgFileName);
    if (org.isEmpty()) {
        FErrMsg = QStringLiteral("バックアップ対象のファイル名が指定されていません。");
        return false;
    }
    if (Trim(FBackUpFileName).isEmpty()) {
        // The derived name is kept in the field, so a later Restore or Delete works on the same
        // backup.
        FBackUpFileName = MakeBackUpName(org);
        if (Trim(FBackUpFileName).isEmpty()) return false; // MakeBackUpName has said why
    }
    // A link planted at the backup's name is replaced, never written through.
    const bool copied = CopyFile(org, Trim(FBackUpFileName), DestinationLink::Replace);
    if (!copied) FErrMsg = QStringLiteral("バックアップ処理でエラーが発生しました。");
    return copied;
}

bool TVekBackUpFile::Restore() {
    const QString org = Trim(FOrgFileName);
    const QString backup = Trim(FBackUpFileName);
    if (org.isEmpty()) {
        FErrMsg = QStringLiteral("復元先のファイル名が指定されていません。");
        return false;
    }
    if (backup.isEmpty()) {
        FErrMsg = QStringLiteral("復元もとのファイル名が指定されていません。");
        return false;
    }
    const bool copied = CopyFile(backup, org);
    if (!copied) FErrMsg = QStringLiteral("復元処理でエラーが発生しました。");
    return copied;
}

bool TVekBackUpFile::Delete() {
    const QString backup = Trim(FBackUpFileName);
    if (backup.isEmpty()) {
        FErrMsg = QStringLiteral("削除するファイル名が指定されていません。");
        return false;
    }
    DeleteFile(backup); // whether anything was deleted is not this operation's concern
    return true;
}

// An empty result means the name held wildcards; TEditingSession::Load then keeps no backup name,
// and its Write asks before going on without a backup.
QString TVekBackUpFile::MakeBackUpName(const QString& name) {
    const PathParts parts = SplitPath(name);
    if (parts.wildcards) {
        FErrMsg = QStringLiteral("ファイル名にワイルドカードが含まれています。");
        return QString();
    }
    QString result = parts.drive + parts.folder + parts.baseName;
    // Used only when drive, folder and base name are all empty, giving "~VEKBKUP.BAK"; a folder
    // alone gives the folder followed by ".BAK".
    if (result.isEmpty()) result = QStringLiteral("~VEKBKUP");
    return result + QStringLiteral(".BAK");
}
