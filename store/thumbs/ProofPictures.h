#pragma once

// Qt
#include <QString>
#include <QStringList>

// The proof watermark pictures the program ships (installed beside the
// executable) and their placing beside a catalogue, where GetProofFileName
// looks for them.

namespace zel::thumbs {

// The file names of the shipped pictures: the three proof marks, their icon
// forms, the "no proof" picture and the sample. Not `custom_proof.jpg`,
// which is the user's own.
const QStringList& shippedProofPictures();

// Where the shipped pictures are taken from: the program's folder unless a
// caller names another (tests).
void setProofSourceFolder(const QString& folder);
QString proofSourceFolder();

// Copies every shipped picture that `catalogueFolder` lacks from
// `sourceFolder`, never replacing a file there, and logs each copy. A
// picture that can't be copied gives an 'E' line and no message; the others
// are still tried. Answers the number copied.
int installProofPictures(const QString& sourceFolder, const QString& catalogueFolder);

// installProofPictures from proofSourceFolder() into the folder of the
// catalogue file `databasePath`.
int installProofPicturesFor(const QString& databasePath);

} // namespace zel::thumbs
