#pragma once

#include "components/SaveRecord.h"
#include "platform/core/FileHandle.h"
#include "platform/core/FileStamp.h"

#include <array>
#include <functional>
#include <QObject>
#include <QString>
#include <utility>

class TVekBackUpFile;
class TVekFileDump;

// What the session asks before it goes on with a write.
enum class SessionQuestion {
    ChangedOnDisk, // the save is no longer as it was loaded or last written
    NoBackup,      // no backup copy could be made
};
// The question's text; asked under the caption "確認" with Yes and No, No the default.
QString QuestionText(SessionQuestion question);

// Answers the session's questions: the window with its message boxes, a test with its row.
class TSessionQuestions {
public:
    virtual ~TSessionQuestions() = default;
    virtual bool GoOn(SessionQuestion question) = 0; // true: Yes
};

// The points of a write that a hook may watch: the save has been checked; the new content is
// on disk; its backup copy is made, and the save is about to be replaced.
enum class WriteStep { Checked, Complete, BackedUp };

struct WriteResult {
    enum Kind {
        Written,
        NotANumber, // text: the conversion error's message
        OutOfRange, // text: the field's range message
        Declined,   // a question was answered No: nothing written
        Failed,     // text: what went wrong; the save is as it was, or written in place
    };
    Kind kind = Failed;
    QString text;
};

// One editing pass over one save: load it, give the values to show, check what is typed,
// back the save up and write it back. From load to write it holds the save's folder and what
// the save was, so a write goes to that file only and asks before it replaces another state
// of it; an open that does not load changes nothing.
class TEditingSession : public QObject {
    Q_OBJECT
public:
    explicit TEditingSession(QObject* owner = nullptr);
    ~TEditingSession() override;

    // Loads name into a new image, taken only when the whole load succeeded. On failure
    // ErrMsg holds the image's text and the session is as it was.
    bool Load(const QString& name);
    bool Loaded() const { return !fileName_.isEmpty(); }
    // The name of the loaded save, as given.
    QString FileName() const { return fileName_; }
    // The image: as loaded, or as last written.
    const TVekFileDump* Image() const { return image_; }
    qint32 Value(const SaveField& field) const;
    QString ErrMsg() const { return errMsg_; }

    // Converts and range-checks both texts (funds, population), then asks what it must,
    // backs the save up and writes it; nothing is changed unless both texts are good.
    WriteResult Write(const std::array<QString, 2>& texts, TSessionQuestions& questions);

    // Runs at each step of a write, for tests that act there.
    void SetStepHook(std::function<void(WriteStep)> hook) { hook_ = std::move(hook); }

private:
    // The save as it is now under the name held since the load: opened, and what it is.
    struct SaveState {
        FileHandle file;
        FileFacts facts;
    };
    SaveState look() const;
    // The name still leads to that state of the save, and writable is that very file.
    bool unchanged(const SaveState& was, const FileHandle& writable) const;
    void step(WriteStep s) const {
        if (hook_) hook_(s);
    }

    TVekFileDump* image_ = nullptr;
    TVekBackUpFile* backup_ = nullptr;
    QString fileName_;
    QString errMsg_;
    HeldName save_;       // the file written: the name's target, in its folder
    HeldName backupName_; // beside the name as given; no leaf when none can be derived
    FileStamp reference_; // the save as loaded or last written
    std::function<void(WriteStep)> hook_;
};
