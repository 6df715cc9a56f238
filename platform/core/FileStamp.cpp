/*
 * A single stat call fills every field, so they all describe the same file.
 */
#include "platform/core/FileStamp.h"

#include <QByteArray>
#include <QFile>
#include <sys/stat.h>

FileStamp FileStamp::Of(const QString& name) {
    FileStamp stamp;
    const QByteArray encoded = QFile::encodeName(name);
    struct stat st;
    // An empty name or a failed stat gives the default stamp, so two missing files compare equal.
    if (encoded.isEmpty() || ::stat(encoded.constData(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedSec = st.st_mtim.tv_sec;
    stamp.modifiedNsec = st.st_mtim.tv_nsec;
    stamp.changedSec = st.st_ctim.tv_sec;
    stamp.changedNsec = st.st_ctim.tv_nsec;
    return stamp;
}
