#include "components/EditingSession.h"

#include "components/vekbkup.h"
#include "components/vekfileio.h"
#include "platform/core/Exception.h"

#include <cstddef>
#include <memory>
#include <QByteArray>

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
    // The backup goes beside the name as given, named after exactly that name: reached as
    // that name is, so its leaf is in the system's own encoding of names (UTF-16 on Windows,
    // whatever the code page) and either separator ends its folder.
    const QString backupName = backup_->MakeBackUpName(name);
    HeldName beside = backupName.isEmpty() ? HeldName() : ReachName(backupName, false);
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

namespace {

// The typed values in the image for the length of a write: the image takes them only once
// the save holds them, so that after a write that failed or was declined the image is what
// is on disk.
class TypedValues {
public:
    TypedValues(TVekFileDump* image, const std::array<qint32, 2>& values) : image_(image) {
        for (size_t i = 0; i < kSaveFields.size(); ++i) {
            image_->SetOffset(kSaveFields[i].Offset);
            before_[i] = image_->ReadLong(0);
            image_->WriteLong(values[i], 0);
        }
    }
    TypedValues(const TypedValues&) = delete;
    TypedValues& operator=(const TypedValues&) = delete;
    // Bytes past the end of a shorter save read as 0 before and after it grew, so the values
    // as they were put back are the save's bytes.
    ~TypedValues() {
        if (kept_) return;
        for (size_t i = 0; i < kSaveFields.size(); ++i) {
            image_->SetOffset(kSaveFields[i].Offset);
            image_->WriteLong(before_[i], 0);
        }
    }
    void Keep() { kept_ = true; }

private:
    TVekFileDump* image_;
    std::array<qint32, 2> before_{};
    bool kept_ = false;
};

} // namespace

TEditingSession::SaveState TEditingSession::look() const {
    SaveState now;
    now.file = OpenIn(save_.folder, save_.leaf, OpenFor::Reading);
    now.facts = now.file.Valid() ? FactsOf(now.file) : FactsIn(save_.folder, save_.leaf);
    return now;
}

bool TEditingSession::unchanged(const SaveState& was, const FileHandle& writable) const {
    return FactsIn(save_.folder, save_.leaf).stamp == was.facts.stamp &&
           (!writable.Valid() || sameFile(FactsOf(writable).stamp, was.facts.stamp));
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
    const auto declined = [] { return WriteResult{WriteResult::Declined, QString()}; };
    if (!Loaded()) return failed(createText(QString()));

    // Check: the save as it is now, by its name in the folder held since the load, never
    // through a link; a name that no longer leads to the loaded file is a change like any other.
    SaveState save = look();
    if (save.facts.stamp != reference_ && !questions.GoOn(SessionQuestion::ChangedOnDisk))
        return declined();
    step(WriteStep::Checked);
    TypedValues typed(image_, values);
    const char* data = image_->Data();
    const size_t size = size_t(image_->GetSize());
    // Each pass goes on with one state of the save; a change met on the way is asked about,
    // and a Yes starts again with the save as it then is.
    for (;; save = look()) {
        const bool exists = save.facts.stamp.exists;
        // Opened before the backup: a file swapped in meanwhile is not the one written. A file
        // we may not write stays as it is, even where its folder would let us replace it.
        FileHandle writable =
            exists ? OpenIn(save_.folder, save_.leaf, OpenFor::Writing) : FileHandle();
        if (exists && !writable.Valid()) return failed(createText(fileName_));
        const auto changed = [&] { return !unchanged(save, writable); };

        // New version: complete on disk before anything is asked, so that a save that cannot
        // be written fails with its own message. Other hard links would keep the old content
        // after a rename; where the folder takes no new file, the save is written in place,
        // after its backup or the user's Yes.
        bool inPlace = exists && (!save.facts.regular || save.facts.links > 1);
        NewVersion next;
        if (!inPlace) {
            const NewVersion::Begun begun =
                next.Begin(save_.folder, save_.leaf, exists ? &save.facts : nullptr);
            if (begun == NewVersion::Begun::FolderRefuses && exists)
                inPlace = true;
            else if (begun != NewVersion::Begun::Ok)
                return failed(createText(fileName_));
            else if (!next.Write(data, size) || !next.Complete())
                return failed(writeText());
        }
        step(WriteStep::Complete);
        // Re-check, before the backup and again before the replace: the game may have saved
        // meanwhile, and that state of the save is then the one backed up and replaced.
        if (changed()) {
            if (!questions.GoOn(SessionQuestion::ChangedOnDisk)) return declined();
            continue;
        }

        // Backup: copied from the very file that was checked, so that it holds what was
        // checked. With no file left there is nothing to keep.
        if (exists &&
            !(save.file.Valid() && backupName_.Valid() &&
              CopyInto(save.file, backupName_.folder, backupName_.leaf)) &&
            !questions.GoOn(SessionQuestion::NoBackup))
            return declined();
        step(WriteStep::BackedUp);
        if (changed()) {
            if (!questions.GoOn(SessionQuestion::ChangedOnDisk)) return declined();
            continue;
        }

        // Replace.
        if (inPlace) {
            const bool written = WriteInPlace(writable, save.facts, data, size);
            reference_ = FactsOf(writable).stamp;
            if (!writable.CloseChecked() || !written) return failed(writeText());
        } else {
            // Windows replaces no file that is open, not even by this process.
            save.file.Close();
            writable.Close();
            if (!next.Commit()) return failed(writeText());
            // Right away: a save the game writes after this is a change again.
            reference_ = FactsIn(save_.folder, save_.leaf).stamp;
        }
        typed.Keep();
        return {WriteResult::Written, QString()};
    }
}
