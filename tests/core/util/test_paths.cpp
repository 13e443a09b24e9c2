// Path and name helpers: Linux separators, case-sensitive names, non-ASCII text.

#include "core/util/Paths.h"

// Test
#include <gtest/gtest.h>

namespace {

// Path splitting, trailing slashes, file name rules and JPEG extensions are each checked over
// tables of inputs and expected results. The helpers work on the text alone, so none of the paths
// has to exist. Each row of this type holds one path and the three parts the splitting helpers
// must return for it.
struct PathCase
{
    const char* path;
    const char* fileName;
    // Only the name of the last folder, without slashes; empty when the path has no folder or the
    // folder is the root.
    const char* parent;
    // Everything up to and including the last slash, or the whole text when there is no slash.
    const char* folder;
};

TEST(PathHelpers, SplitPathsAtTheLastSlash)
{
    const PathCase cases[] = {
        {"/galleries/Smith/IMG_0001.jpg", "IMG_0001.jpg", "Smith", "/galleries/Smith/"},
        {"IMG_0001.jpg", "IMG_0001.jpg", "", "IMG_0001.jpg"}, // no separator
        {"Smith/IMG.jpg", "IMG.jpg", "Smith", "Smith/"},
        {"/IMG.jpg", "IMG.jpg", "", "/"},
        {"/galleries/Smith/", "", "Smith", "/galleries/Smith/"},
        // A backslash is an ordinary character of a Linux name.
        {"/g/a\\b.jpg", "a\\b.jpg", "g", "/g/"},
        {"/Fotos/Größe/Straße ä.JPG", "Straße ä.JPG", "Größe", "/Fotos/Größe/"},
        {"", "", "", ""},
    };
    for (const PathCase& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // Names the row in the message of whichever of the four checks fails.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(path), QString::fromUtf8(c.fileName));
        EXPECT_EQ(GetFileNameFromPath(path), QString::fromUtf8(c.fileName));
        EXPECT_EQ(GetParentFolderName(path), QString::fromUtf8(c.parent));
        EXPECT_EQ(ExtractFolder(path), QString::fromUtf8(c.folder));
    }
}

TEST(PathHelpers, TrailingSlashIsAddedOnceAndRemovedOnce)
{
    // An empty path stays empty; a slash added to it would turn it into the root.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("/db"), "/db/");
    EXPECT_EQ(AddTrailingBackslash("/db/"), "/db/");
    EXPECT_EQ(RemoveTrailingBackslash("/db/"), "/db");
    // Only one slash goes, so a doubled one leaves a path that still ends in a slash.
    EXPECT_EQ(RemoveTrailingBackslash("/db//"), "/db/");
    EXPECT_EQ(RemoveTrailingBackslash("/db"), "/db");
    EXPECT_EQ(RemoveTrailingBackslash(""), "");
}

TEST(PathHelpers, ValidFileNames)
{
    // Only the part after the last slash is judged. A reserved device name is refused in any case
    // and with any extension, but must match whole: con and CON.jpg fail, con2.jpg passes. A name
    // with nothing before its extension is refused too.
    const std::pair<const char*, bool> cases[] = {
        {"IMG_0001.jpg", true},
        {"con2.jpg", true},
        {"lpt5", true},
        {"Größe ä.jpg", true},
        {"name.", true},
        {"folder/ok.jpg", true},
        {"CON.jpg", false},
        {"con", false},
        {"Aux.txt", false},
        {"lpt4.jpg", false},
        {"folder/PRN.jpg", false},
        {"a?b.jpg", false},
        {"a*b.jpg", false},
        {"a:b.jpg", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\"b", false},
        {"a\\b.jpg", false},
        {".jpg", false},
        {"", false},
        {".", false},
        {"..", false},
        {"folder/", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(IsValidFileName(QString::fromUtf8(name)), valid) << name;
}

TEST(PathHelpers, JpegExtensionsIgnoreCase)
{
    // The extension starts at the last dot of the file name: archive.jpg.zip counts as zip, and
    // the dot in dir.jpg/file belongs to a folder.
    const std::pair<const char*, bool> cases[] = {
        {"a.jpg", true},
        {"A.JPG", true},
        {"a.Jpeg", true},
        {"a.jpe", true},
        {"/x/ä.JPE", true},
        {"a.png", false},
        {"a.jpgx", false},
        {"jpg", false},
        {"a.", false},
        {"dir.jpg/file", false},
        {"", false},
        {"a.jp", false},
        {"archive.jpg.zip", false},
    };
    for (const auto& [path, jpeg] : cases)
        EXPECT_EQ(IsJpegFile(QString::fromUtf8(path)), jpeg) << path;
}

} // namespace
