"""The layering checks catch what they are for: forbidden includes, and Qt
Widgets in a link closure."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["ZEL_SOURCE_DIR"], "scripts"))
import check_layers  # noqa: E402


class IncludeGraph(unittest.TestCase):
    def violations(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            return check_layers.include_violations(root)

    def test_the_tree_keeps_its_layers(self):
        self.assertEqual(check_layers.include_violations(os.environ["ZEL_SOURCE_DIR"]), [])

    def test_forbidden_includes_are_found(self):
        cases = [
            ("app/ZELApp.cpp", "ui/setup/ZELSetupDlg.h"),
            ("app/ZELApp.cpp", "zunt/Dialogs.h"),
            ("core/util/Files.cpp", "ui/frame/MainFrm.h"),
            ("core/util/Files.cpp", "store/db/CZELDB.h"),
            ("store/db/CZELDB.cpp", "controls/grid/TableCtrl.h"),
            ("store/db/CZELDB.h", "ui/setup/ZELSetupDlg.h"),
            ("service/client/VelmoraServer.cpp", "service/dialogs/InetRetryDlg.h"),
            ("service/client/VelmoraServer.cpp", "service/account/VelmoraAttrDlg.h"),
            ("service/client/VelmoraServer.cpp", "controls/progress/LabelProgressCtrl.h"),
            ("service/dialogs/InetRetryDlg.cpp", "ui/setup/ZELSetupDlg.h"),
            ("controls/grid/TableCtrl.cpp", "ui/setup/ZELSetupDlg.h"),
            ("controls/grid/TableCtrl.cpp", "zunt/Dialogs.h"),
            ("platform/ui/MessageBox.cpp", "core/trace/Trace.h"),
            ("ui/setup/ZELSetupDlg.cpp", "zunt/Dialogs.h"),
        ]
        for includer, included in cases:
            with self.subTest(includer=includer, included=included):
                found = self.violations({includer: '#include "%s"\n' % included})
                self.assertEqual(found, [(includer, included)])

    def test_downward_and_local_includes_pass(self):
        files = {
            "zunt/main.cpp": '#include "ui/setup/ZELSetupDlg.h"\n#include "app/ZELApp.h"\n',
            "ui/frame/MainFrm.cpp": '#include "ui/content/Items.h"\n#include "app/ZELApp.h"\n',
            "service/dialogs/InetRetryDlg.cpp": '#include "service/client/ServiceText.h"\n',
            "service/transfer/Upload.cpp": '#include "service/client/VelmoraServer.h"\n',
            "app/ZELApp.cpp": '#include "service/client/VelmoraServer.h"\n#include "ui_generated.h"\n',
            "store/db/CZELDB.cpp": '#include "Local.h"\n#include "core/util/Paths.h"\n',
        }
        self.assertEqual(self.violations(files), [])


NINJA = """\
build tests/layers/%(name)s: CXX_EXECUTABLE_LINKER__%(name)s_Debug tests/layers/x.o | lib.a
  FLAGS = -O1 -g
  LINK_LIBRARIES = %(libs)s
  OBJECT_DIR = tests/layers/CMakeFiles/%(name)s.dir

"""


class LinkClosure(unittest.TestCase):
    def test_a_widgets_link_fails_the_probe(self):
        clean = "service/client/libservice_client.a  /usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2"
        widgets = clean + "  /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6.4.2  /usr/lib/libQt6Gui.so.6"
        with tempfile.NamedTemporaryFile("w", suffix=".ninja") as f:
            f.write(NINJA % {"name": "probe_clean", "libs": clean})
            f.write(NINJA % {"name": "probe", "libs": widgets})
            f.flush()
            self.assertEqual(check_layers.main(["links", f.name, "probe_clean", "Qt6Widgets"]), 0)
            self.assertEqual(check_layers.main(["links", f.name, "probe", "Qt6Widgets"]), 1)
            with self.assertRaises(LookupError):
                check_layers.link_line(f.name, "no_such_probe")

    def test_the_real_widgets_probe_fails(self):
        ninja = os.environ.get("ZEL_BUILD_NINJA")
        if not ninja or not os.path.exists(ninja):
            self.skipTest("no build.ninja")
        libraries = check_layers.link_line(ninja, "zel_link_probe_widgets")
        self.assertTrue(check_layers.forbidden_links(libraries, ["Qt6Widgets"]))
        libraries = check_layers.link_line(ninja, "zel_link_probe_service_client")
        self.assertEqual(check_layers.forbidden_links(libraries, ["Qt6Widgets"]), [])


if __name__ == "__main__":
    unittest.main()
