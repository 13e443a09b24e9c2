/*
 * Turns a proof choice into its button kind, its preview and its stored mark, with
 * GetProofFileName giving the path of each picture by number.
 */
#include "ui/galleries/ProofChoice.h"

#include "core/util/Monitoring.h"
#include "platform/imaging/Imaging.h"
#include "platform/shell/ShellOps.h"
#include "store/thumbs/Thumbnails.h"

namespace zel::galleries {

int ProofButtonKind(int choice)
{
    return choice == 0 ? 8 : choice;
}

int ProofChoiceOf(int proof)
{
    return proof >= 0 && proof <= 4 ? proof : 1;
}

QImage ProofPreview(int choice)
{
    QString samplePath;
    GetProofFileName(samplePath, 9, true, false);
    QImage sample;
    if (samplePath.isEmpty() || zel::imaging::loadImage(samplePath, sample) != zel::imaging::Success)
        return {};
    // Choice 0 leaves before a mark is looked up, so no picture is ever asked for under that
    // number.
    if (choice == 0)
        return sample;
    QString markPath;
    GetProofFileName(markPath, choice, true, false);
    QImage mark;
    if (!markPath.isEmpty() && zel::imaging::loadImage(markPath, mark) == zel::imaging::Success)
        zel::imaging::underlay(sample, mark);
    return sample;
}

bool ReplaceCustomProof(const QString& from, QString& error)
{
    QString to;
    GetProofFileName(to, 4, false, false);
    if (to.isEmpty()) {
        error = QStringLiteral("The custom proof picture has no place.");
        return false;
    }
    // Held until the function returns, so it covers the whole copy.
    SuspendMonitoring suspended;
    QString why;
    if (zel::shell::copyPath(from, to, true, &why) == zel::shell::TransferResult::Done)
        return true;
    // The reason from the copy wins; the general text serves only when none was given.
    error = why.isEmpty() ? QStringLiteral("%1 could not be copied to %2.").arg(from, to) : why;
    return false;
}

} // namespace zel::galleries
