#include "platform/core/FileHandle.h"

// What both platforms do alike, on the calls of FileHandle_posix.cpp and FileHandle_win.cpp.

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = other.native_;
        other.native_ = -1;
    }
    return *this;
}

WriteOutcome WriteWholeFile(const QString& fileName, const char* data, size_t size) {
    HeldName target = ReachName(fileName, true);
    if (!target.Valid()) return WriteOutcome::CannotCreate;
    FileHandle held = OpenIn(target.folder, target.leaf, OpenFor::Writing);
    const FileFacts facts = FactsIn(target.folder, target.leaf);
    // A file we may not write stays as it is, even where its folder would let us replace it;
    // so does a link at the name that is not to be followed.
    if (facts.stamp.exists && !held.Valid()) return WriteOutcome::CannotCreate;
    const auto overwrite = [&] {
        const bool ok = WriteInPlace(held, facts, data, size);
        return held.CloseChecked() && ok ? WriteOutcome::Written : WriteOutcome::WriteFailed;
    };
    // Other hard links would keep the old content after a rename; devices and FIFOs cannot
    // be replaced.
    if (facts.stamp.exists && (!facts.regular || facts.links > 1)) return overwrite();
    NewVersion next;
    const NewVersion::Begun begun =
        next.Begin(target.folder, target.leaf, facts.stamp.exists ? &facts : nullptr);
    if (begun == NewVersion::Begun::FolderRefuses && facts.stamp.exists) return overwrite();
    if (begun != NewVersion::Begun::Ok) return WriteOutcome::CannotCreate;
    held.Close(); // Windows replaces no file that is open
    if (!next.Write(data, size) || !next.Complete() || !next.Commit())
        return WriteOutcome::WriteFailed;
    return WriteOutcome::Written;
}

bool CopyFile(const QString& src, const QString& dst, DestinationLink link) {
    if (src.isEmpty() || dst.isEmpty()) return false;
    // The source is read as a write would reach it: through no link the rules refuse.
    const HeldName from = ReachName(src, true);
    const HeldName to = ReachName(dst, link == DestinationLink::Follow);
    if (!from.Valid() || !to.Valid()) return false;
    const FileHandle in = OpenIn(from.folder, from.leaf, OpenFor::Reading);
    return in.Valid() && CopyInto(in, to.folder, to.leaf);
}
