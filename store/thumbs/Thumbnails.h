#pragma once

// Local
#include "platform/imaging/Imaging.h"

// Qt
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// System
#include <functional>
#include <memory>
#include <utility>

// Thumbnail creation and the image work the program does on gallery files.
// None of these shows a message; failures go to the log and the result
// tells the caller. They keep no state and may run on any thread.

// A thumbnail no larger than `size`, keeping the aspect ratio: from the EXIF
// stamp when the ExifStampProcessing setting is 2 and the file has one and is
// whole as far as its markers tell (imaging::checkLaidOut), else from the
// image itself (a file cut short shows grey where its data ends). `info`
// receives the file information.
bool CreateTNFromFile(QImage& thumbnail, const QString& path, QSize size, zel::imaging::FileInfo& info);
// The stamp path of CreateTNFromFile: the stamp scaled (up or down) so that it
// fills `size` in one direction. Reads `info` first when its format is 0.
bool CreateTNFromExifStamp(QImage& thumbnail, const QString& path, QSize size, zel::imaging::FileInfo& info);

// The JPEG for the thumbnail upload: the image fitted into `size` (turned to
// the image's orientation, never enlarged), the proof watermark laid under
// it (kind -1: none), encoded at `leadQuality` on the 0..255 scale (-1: the
// LeadQuality setting). `size` receives the actual size. Empty when the file
// can't be read or is not whole (cut short: imaging::checkWhole), or when the
// proof's watermark file exists but can't be used (never an unmarked proof).
QByteArray Create_TN_Memory(const QString& path, QSize& size, int proofKind, int leadQuality = -1);

namespace zel::thumbs {
// Both JPEGs of a thumbnail upload as Create_TN_Memory makes each, from one
// decode of the file: the one fitted into `large` with the proof watermark,
// then the one fitted into `small` without (only when the first was made).
// Both empty when the file can't be read or is not whole.
std::pair<QByteArray, QByteArray> makeRenditions(const QString& path, QSize large, int proofKind, QSize small);
// Whether a thumbnail can be made of the file: a readable image, whole
// (imaging::checkWhole, which keeps its verdict on a file that has not
// changed since).
bool isWholeImage(const QString& path);
} // namespace zel::thumbs

// The watermark file of a proof kind, in the database file's folder; empty
// for kinds without one, and with `mustExist` when the file is absent.
void GetProofFileName(QString& path, int proofKind, bool mustExist, bool iconSize);

// Turns the image file by 90 degrees in place: the lossless JPEG rotation
// when the image is a whole number of blocks, else decode, turn and save.
// The file is replaced by a rename, never half-written; the upload tag record
// and the EXIF block (stamp turned too) are carried over.
bool RotatePicture(const QString& path, bool counterClockwise);

// Many images turned as RotatePicture turns one, made durable together:
// each turned image is written beside its file as it is added, and the batch
// syncs them all, renames them in, then syncs each folder once (by itself
// once many wait, and at commit()). A kill at any point leaves each file old
// or wholly turned. Each image's `done` runs, in the order they were added,
// once its file is in place or has failed. What is not committed when the
// batch goes is dropped, its files left as they were.
class RotationBatch
{
public:
    using Done = std::function<void(bool turned)>;
    RotationBatch();
    ~RotationBatch();
    RotationBatch(const RotationBatch&) = delete;
    RotationBatch& operator=(const RotationBatch&) = delete;

    void add(const QString& path, bool counterClockwise, Done done);
    void commit();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Renames a file; refuses to replace another file (a change of letter case
// of the same file is allowed).
bool ShellRenameFile(const QString& oldPath, const QString& newPath);

namespace zel::thumbs {
// Lets the folder scan and GetImageFileInfo of core/util read the image
// facts through the imaging layer; the application calls it at start-up.
void installImageInfoReader();
} // namespace zel::thumbs

// Path helpers; paths use '/'.
void KeepFileExtension(QString& newName, const QString& oldName);
void GetFileExtension(QString& extension, const QString& path);
void GetFileTitleFromPath(QString& title, const QString& path);
void PrependFolderOfPath(QString& fileName, const QString& path);
bool ReadImageFileInfo(const QString& path, zel::imaging::FileInfo& info);
