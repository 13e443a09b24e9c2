#pragma once

// Qt
#include <QImage>
#include <QString>

// The proof choices of the gallery profile: 0 no proof, 1..3 the shipped
// marks, 4 the user's custom mark. Their pictures live beside the catalogue.
namespace zel::galleries {

// The picture kind a choice's button shows: 8 (the "no proof" picture) for
// 0, else the choice itself.
int ProofButtonKind(int choice);
// A record's Proof as the dialog opens it: 1 when it lies outside 0..4.
int ProofChoiceOf(int proof);
// The sample picture with the choice's watermark laid under it (none for 0,
// nor for a mark that is missing); null when the sample is missing.
QImage ProofPreview(int choice);
// Copies the chosen picture over the custom mark (folder monitoring
// suspended). False, with the reason in `error`, and the old mark kept, when
// the copy fails.
bool ReplaceCustomProof(const QString& from, QString& error);

} // namespace zel::galleries
