#include "components/EditingSession.h"

#include "components/vekbkup.h"
#include "components/vekfileio.h"
#include "platform/core/Exception.h"

#include <cstddef>
#include <memory>
#include <QByteArray>
#include <QFile>

namespace {

QString createText(const QString& name) {
    return QStringLiteral("ﾌｧｲﾙ %1 を作成できません").arg(name);
}
QString writeText() {
    return QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
}

bool sameFile(const FileStamp& a, const FileStamp& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

} // namespace

QString QuestionText(SessionQuestion question) {
    switch (question) {
    case SessionQuestion::ChangedOnDisk:
        return QStringLiteral("ファイルは読み込んだ後で変更されています。上書きしますか？");
    case SessionQuestion::NoBackup:
        break;
    }
    return QStringLiteral("バックアップを作成できませんでした。バックアップなしで書き込みますか？");
}

TEditingSession::TEditingSession(QObject* owner)
    : QObject(owner), image_(new TVekFileDump(this)), backup_(new TVekBackUpFile(this)) {}

TEditingSession::~TEditingSession() = default;

bool TEditingSession::Load(const QString& name) {
    auto image = std::make_unique<TVekFileDump>();
    image->SetFileName(name);
    HeldName where = ReachName(name, true);
    const FileHandle file = OpenIn(where.folder, where.leaf, OpenFor::Reading);
    // Taken before the read: a save written while it is read counts as a change.
    const FileFacts facts = FactsOf(file);
    if (!image->LoadOpened(file)) {
        errMsg_ = image->ErrMsg();
        return false;
    }
    // The backup goes beside the name as given, named after exactly that name.
    HeldName beside;
    const QString backupName = backup_->MakeBackUpName(name);
    if (!backupName.isEmpty()) {
        beside.folder = std::move(ReachName(name, false).folder);
        beside.leaf = QFile::encodeName(backupName.mid(backupName.lastIndexOf(u'/') + 1));
    }
    delete image_;
    image_ = image.release();
    image_->setParent(this);
    fileName_ = name;
    save_ = std::move(where);
    backupName_ = std::move(beside);
    reference_ = facts.stamp;
    // What a write killed midway left beside the save or its backup.
    RemoveLeftovers(save_.folder, save_.leaf);
    RemoveLeftovers(backupName_.folder, backupName_.leaf);
    return true;
}

qint32 TEditingSession::Value(const SaveField& field) const {
    image_->SetOffset(field.Offset);
    return image_->ReadLong(0);
}

WriteResult TEditingSession::Write(const std::array<QString, 2>& texts,
                                   TSessionQuestions& questions) {
    // Both fields first: a text that is no number or a value out of range changes nothing.
    std::array<qint32, 2> values{};
    for (size_t i = 0; i < kSaveFields.size(); ++i) {
        try {
            values[i] = ParseFieldText(texts[i]);
        } catch (const EConvertError& e) {
            return {WriteResult::NotANumber, e.Message()};
        }
        if (values[i] < 0 || values[i] > kSaveFields[i].Maximum)
            return {WriteResult::OutOfRange, QString::fromUtf16(kSaveFields[i].RangeMessage)};
    }
    const auto failed = [this](const QString& text) {
        errMsg_ = text;
        return WriteResult{WriteResult::Failed, text};
    };
    if (!Loaded()) return failed(createText(QString()));

    // The save as it is now, by its name in the folder held since the load, never through a
    // link: a name that no longer leads to the loaded file is a change like any other.
    FileHandle current = OpenIn(save_.folder, save_.leaf, OpenFor::Reading);
    FileFacts facts = current.Valid() ? FactsOf(current) : FactsIn(save_.folder, save_.leaf);
    if (facts.stamp != reference_ && !questions.GoOn(SessionQuestion::ChangedOnDisk))
        return {WriteResult::Declined, QString()};
    step(WriteStep::Checked);
    for (;;) {
        const bool exists = facts.stamp.exists;
        // Opened before the backup: a file swapped in meanwhile is not the one written.
        FileHandle writable =
            exists ? OpenIn(save_.folder, save_.leaf, OpenFor::Writing) : FileHandle();
        // Copied from the very file that was checked, so the backup holds what was checked.
        // With no file left there is nothing to keep.
        if (exists &&
            !(current.Valid() && backupName_.Valid() &&
              CopyInto(current, backupName_.folder, backupName_.leaf)) &&
            !questions.GoOn(SessionQuestion::NoBackup))
            return {WriteResult::Declined, QString()};
        step(WriteStep::BackedUp);
        // The name must still lead to that file, checked again once the new file is complete.
        const auto unchanged = [&] {
            return FactsIn(save_.folder, save_.leaf).stamp == facts.stamp &&
                   (!writable.Valid() || sameFile(FactsOf(writable).stamp, facts.stamp));
        };
        if (!unchanged()) {
            if (!questions.GoOn(SessionQuestion::ChangedOnDisk))
                return {WriteResult::Declined, QString()};
            // That state of the save is the one now backed up and replaced.
            current = OpenIn(save_.folder, save_.leaf, OpenFor::Reading);
            facts = current.Valid() ? FactsOf(current) : FactsIn(save_.folder, save_.leaf);
            continue;
        }
        // A file we may not write stays as it is, even where its folder would let us replace it.
        if (exists && !writable.Valid()) return failed(createText(fileName_));

        for (size_t i = 0; i < kSaveFields.size(); ++i) {
            image_->SetOffset(kSaveFields[i].Offset);
            image_->WriteLong(values[i], 0);
        }
        const char* data = image_->Data();
        const size_t size = size_t(image_->GetSize());

        // Other hard links would keep the old content after a rename. Where the folder takes
        // no new file, the save is written in place, after its backup or the user's Yes.
        bool inPlace = exists && (!facts.regular || facts.links > 1);
        NewVersion next;
        if (!inPlace) {
            const NewVersion::Begun begun =
                next.Begin(save_.folder, save_.leaf, exists ? &facts : nullptr);
            if (begun == NewVersion::Begun::FolderRefuses && exists)
                inPlace = true;
            else if (begun != NewVersion::Begun::Ok)
                return failed(createText(fileName_));
            else if (!next.Write(data, size) || !next.Complete())
                return failed(writeText());
        }
        step(WriteStep::Complete);

        // Right before the replace: the game may have saved during the backup or the write.
        if (!unchanged()) {
            if (!questions.GoOn(SessionQuestion::ChangedOnDisk))
                return {WriteResult::Declined, QString()};
            // That state of the save is the one now backed up and replaced.
            current = OpenIn(save_.folder, save_.leaf, OpenFor::Reading);
            facts = current.Valid() ? FactsOf(current) : FactsIn(save_.folder, save_.leaf);
            continue;
        }
        if (inPlace) {
            const bool written = WriteInPlace(writable, facts, data, size);
            reference_ = FactsOf(writable).stamp;
            if (!writable.CloseChecked() || !written) return failed(writeText());
        } else {
            if (!next.Commit()) return failed(writeText());
            // Right away: a save the game writes after this is a change again.
            reference_ = FactsIn(save_.folder, save_.leaf).stamp;
        }
        return {WriteResult::Written, QString()};
    }
}
