/*
 * Drives the start-up splash and the skin host as a user would, with real widgets, clicks, key
 * presses and grabbed pixels. The splash tests create it, load a picture and mostly show it, then
 * wait for a QPointer to turn null, since a hidden splash deletes itself. The skin tests build a
 * host, hand it a folder or a consumer, and check what reaches the widgets. A slot whose name ends
 * in _data fills the table for the slot of the same name. The slots share no members, but the
 * application's style sheet and the current skin object belong to the whole process, so a slot
 * that changes them has to put them back.
 */
#include "core/ui/SkinHost.h"
#include "core/ui/Splash.h"
#include "tests/support/QtTestMain.h"

// Qt
#include <QBitmap>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {
// Counts the calls instead of setting a flag, so a cancel that arrives twice fails a test just as
// a missing one does.
class CancelCounter : public ISkinConsumer
{
public:
    void OnCancel() override { ++count; }
    int count = 0;
};

// Paints the widget into an image and reads one pixel of it. The point counts image pixels, which
// match widget coordinates while the device pixel ratio is 1.
QColor pixelAt(QWidget* w, QPoint p)
{
    return w->grab().toImage().pixelColor(p);
}
} // namespace

class SplashSkinTest : public QObject
{
    Q_OBJECT

private slots:
    void splashShowsOverItsOwnerAndHidesOnClick()
    {
        QWidget owner;
        owner.setGeometry(100, 80, 900, 700);
        owner.show();
        // The test has no delete for this object: the splash goes by itself once hidden, and the
        // QPointer turns null when that happens.
        QPointer<CStartupSplash> splash = new CStartupSplash(&owner);
        using S = CStartupSplash;
        QVERIFY(splash->CreateSplash(&owner, QString(), 2000, S::FadeIn | S::Shadow | S::CenterOwner | S::HideOnClick));
        QVERIFY(splash->LoadSplashBitmap(IDB_SPLASH, 65535, 65535, 65535));
        splash->ShowSplash();

        QVERIFY(splash->isVisible());
        QVERIFY(splash->isWindow());
        const Qt::WindowFlags flags = splash->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        // Centres are whole pixels, so an edge span of 100 to 999 gives 549, not 549.5. The limit
        // of 2 leaves one pixel of rounding in each direction. The owner's frame is measured, so a
        // title bar counts as part of it.
        QVERIFY((splash->geometry().center() - owner.frameGeometry().center()).manhattanLength() <= 2);
        QCOMPARE(splash->size(), zel::ui::loadBitmapResource(IDB_SPLASH).size());
        // The timer is looked up by its object name, so renaming it in the splash makes this
        // lookup return null.
        auto* timer = splash->findChild<QTimer*>(QStringLiteral("splashTimer"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 2000);
        // It draws its picture.
        const QImage shown = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Both images get the same format before pixels are compared. In RGB32 the alpha part
        // reads as 255, so equal colours give equal QRgb values.
        const QImage picture = zel::ui::loadBitmapResource(IDB_SPLASH).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.pixel(120, 150), picture.pixel(120, 150));
        QCOMPARE(shown.pixel(300, 120), picture.pixel(300, 120));

        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(10, 10));
        // Deletion waits for the event loop, so the check has to keep the loop running instead of
        // looking once.
        QTRY_VERIFY(splash.isNull());
        QVERIFY(owner.isVisible());
    }

    void splashNameFitsThePicture()
    {
        const QImage picture =
            zel::ui::loadBitmapResource(IDB_SPLASH).toImage().convertToFormat(QImage::Format_RGB32);
        // The box the name is said to occupy is measured separately from the drawing, so the test
        // checks it against the picture's edge and then against the pixels really drawn.
        const QRect bounds = zel::ui::splashTitleBounds();
        QVERIFY(!bounds.isEmpty());
        QVERIFY2(picture.rect().adjusted(0, 0, -16, 0).contains(bounds),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(bounds.x())
                                .arg(bounds.y())
                                .arg(bounds.width())
                                .arg(bounds.height())));
        // The name's ink: all of it inside the measured box, and the last
        // letter drawn to its end.
        int rightmostInk = -1;
        // The scan covers rows 95 to 154 from column 200 rightwards, and keeps the largest x that
        // holds ink. With no ink it stays at -1, which the first check after the loop rejects.
        for (int y = 95; y < 155; ++y)
            for (int x = 200; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                // Ink means a light pixel by all three limits: (230, 220, 200) counts, (230, 220,
                // 150) does not.
                if (qRed(p) > 200 && qGreen(p) > 190 && qBlue(p) > 170)
                    rightmostInk = std::max(rightmostInk, x);
            }
        QVERIFY(rightmostInk > bounds.left());
        // QRect::right() is the last column inside the box, so ink may lie on it. The 16 pixel
        // margin is tested again on the ink itself.
        QVERIFY2(rightmostInk <= bounds.right() && rightmostInk < picture.width() - 16,
                 qPrintable(QString::number(rightmostInk)));
        // Ink has to reach the last eighth of the box, or the end of the name was cut off. With a
        // left edge of 100 and a width of 240, right() is 339 and the ink must go beyond 309.
        QVERIFY(rightmostInk > bounds.right() - bounds.width() / 8);
    }

    // The galleries list writes its names in the panel's light text colour
    // (0xF0F0F0 by default) over these rows.
    void galleryRowsLetTheLightNamesShow()
    {
        for (const int id : {IDB_GALLERY_ROW, IDB_GALLERY_ROW_SELECTED}) {
            const QImage row = zel::ui::loadBitmapResource(id).toImage().convertToFormat(QImage::Format_RGB32);
            // A null image has height 0, so without this check the loop below would pass having
            // tested nothing.
            QVERIFY(!row.isNull());
            // The middle column is read from top to bottom, which covers a vertical gradient.
            // Light text has grey 240, so a row pixel may be at most 180.
            for (int y = 0; y < row.height(); ++y)
                QVERIFY2(240 - qGray(row.pixel(row.width() / 2, y)) >= 60, qPrintable(QString::number(id)));
        }
    }

    void splashHidesAfterItsTimeOut()
    {
        // No owner and no input here: after 30 ms the time-out has to start the fade and the
        // deletion by itself.
        QPointer<CStartupSplash> splash = new CStartupSplash;
        QVERIFY(splash->CreateSplash(nullptr, QStringLiteral("Loading"), 30, CStartupSplash::CenterScreen | CStartupSplash::FadeOut));
        QVERIFY(splash->LoadSplashBitmap(IDB_SPLASH));
        splash->ShowSplash();
        QVERIFY(splash->isVisible());
        QTRY_VERIFY(splash.isNull());
    }

    void splashInputHidesOnlyWithHideOnClick_data()
    {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("hides");
        // The cast matters: a value streamed into a row must have exactly the type its column was
        // declared with.
        QTest::newRow("click, hide on click") << unsigned(CStartupSplash::HideOnClick) << false << true;
        QTest::newRow("key, hide on click") << unsigned(CStartupSplash::HideOnClick) << true << true;
        QTest::newRow("click, no flag") << 0u << false << false;
        QTest::newRow("key, no flag") << 0u << true << false;
    }
    void splashInputHidesOnlyWithHideOnClick()
    {
        QFETCH(unsigned, style);
        QFETCH(bool, byKey);
        QFETCH(bool, hides);
        QPointer<CStartupSplash> splash = new CStartupSplash;
        // The time-out is 0 instead of a short period, so that the input decides the outcome and
        // not a timer that happens to run out first.
        splash->CreateSplash(nullptr, QString(), 0, style);
        splash->LoadSplashBitmap(IDB_SPLASH);
        splash->ShowSplash();
        // The click uses the right button, where the first test used the left one, so hiding is
        // not tied to one button.
        if (byKey)
            QTest::keyClick(splash, Qt::Key_Space);
        else
            QTest::mouseClick(splash, Qt::RightButton);
        // Runs pending deleteLater calls now. The rows that expect the splash to stay need one
        // definite moment to look at, which waiting for a null pointer could not give them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(splash.isNull(), hides);
        // In the rows without the flag the splash is still up, and an explicit hide must delete it
        // as well.
        if (splash)
            splash->HideSplash();
        QTRY_VERIFY(splash.isNull());
    }

    void splashTransparentColourCutsThePicture()
    {
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(QColor(10, 20, 30));
        // The two coloured corners lie diagonally opposite, so a mask mirrored left to right or
        // top to bottom would cut the wrong corners and fail.
        image.setPixelColor(0, 0, QColor(255, 0, 255));
        image.setPixelColor(3, 1, QColor(255, 0, 255));
        const QPixmap picture = QPixmap::fromImage(image);

        CStartupSplash splash;
        splash.CreateSplash(nullptr, QString(), 0, 0);
        QVERIFY(splash.LoadSplashBitmap(picture, 255, 0, 255));
        const QRegion shape = splash.mask();
        QVERIFY(!shape.contains(QPoint(0, 0)));
        QVERIFY(!shape.contains(QPoint(3, 1)));
        QVERIFY(shape.contains(QPoint(3, 0)));
        QVERIFY(shape.contains(QPoint(0, 1)));

        // 65535 in any part means no transparent colour.
        QVERIFY(splash.LoadSplashBitmap(picture, 255, 65535, 255));
        // The same splash had a mask a moment ago, so loading has to remove the old one. An empty
        // region from mask() means that no mask is set, not that nothing is visible.
        QVERIFY(splash.mask().isEmpty());

        QVERIFY(!splash.LoadSplashBitmap(9999));
        QVERIFY(zel::ui::loadBitmapResource(9999).isNull());
    }

    void skinFileIsAppliedAndTagsLabelsAndButtons()
    {
        zel::test::TempFolder folder;
        // A failed check returns from the slot at once, so the reset sits in a guard. A sheet left
        // behind would break the later test that expects none.
        const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        const QString sheet = QStringLiteral("QLabel[skin=\"Label\"] { background-color: #123456; }\n"
                                             "QPushButton[skin=\"Button\"] { background-color: #654321; border: none; }\n");
        QFile file(folder.file(QString::fromLatin1(zel::ui::kSkinFileName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sheet.toUtf8());
        file.close();

        QDialog dialog;
        auto* label = new QLabel(QStringLiteral("Gallery"), &dialog);
        auto* apply = new QPushButton(QStringLiteral("Apply"), &dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        label->setGeometry(0, 0, 80, 20);
        apply->setGeometry(0, 30, 80, 24);
        ok->setGeometry(0, 60, 80, 24);

        // No engine yet: nothing is handed over.
        SkinDialogControls(&dialog);
        // A dynamic property that was not set reads as an invalid QVariant, which tells an
        // untagged control from one tagged with an empty text.
        QVERIFY(!label->property(CSkinObject::kTypeProperty).isValid());

        {
            // The block ends the host's life before the dialog's, so that the check after it can
            // see the current skin object cleared.
            CSkinDlg host;
            QVERIFY(zel::ui::initSkinHost(host, folder.path()));
            QCOMPARE(qApp->styleSheet(), sheet);
            QCOMPARE(CSkinObject::current(), host.skinObject());

            // Already shown and styled: tagging must restyle the controls.
            dialog.show();
            // Controls in the second argument are left out: the button gets no tag, the sheet's
            // selector does not match it, and it keeps its plain look.
            SkinDialogControls(&dialog, {ok});
            QCOMPARE(label->property(CSkinObject::kTypeProperty).toString(), QStringLiteral("Label"));
            QCOMPARE(apply->property(CSkinObject::kTypeProperty).toString(), QStringLiteral("Button"));
            QVERIFY(!ok->property(CSkinObject::kTypeProperty).isValid());
            QCOMPARE(pixelAt(label, {1, 1}), QColor(0x12, 0x34, 0x56));
            QCOMPARE(pixelAt(apply, {2, 2}), QColor(0x65, 0x43, 0x21));
            QVERIFY(pixelAt(ok, {2, 2}) != QColor(0x65, 0x43, 0x21));
        }
        QCOMPARE(CSkinObject::current(), nullptr);
    }

    void withoutSkinFileThePlainStyleStays()
    {
        zel::test::TempFolder folder;
        CSkinDlg host;
        QVERIFY(!zel::ui::initSkinHost(host, folder.path()));
        // An empty sheet here also relies on the earlier skin test having restored the
        // application.
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY(!host.skinObject()->isSkinLoaded());
    }

    void cancelElementReachesTheConsumer_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("calls");
        // The element name is compared as a whole and without regard to case, so "cancelled" must
        // not match although it begins with "cancel".
        QTest::newRow("cancel") << QStringLiteral("cancel") << 1;
        QTest::newRow("Cancel") << QStringLiteral("Cancel") << 1;
        QTest::newRow("CANCEL") << QStringLiteral("CANCEL") << 1;
        QTest::newRow("cancelled") << QStringLiteral("cancelled") << 0;
        QTest::newRow("status1") << QStringLiteral("status1") << 0;
    }
    void cancelElementReachesTheConsumer()
    {
        QFETCH(QString, element);
        QFETCH(int, calls);
        CSkinDlg host;
        CancelCounter consumer;
        host.setConsumer(&consumer);
        host.skinObject()->fireElement(element);
        QCOMPARE(consumer.count, calls);
    }

    void skinFormButtonFiresCancelAndShowsStatusTexts()
    {
        CSkinDlg host;
        CancelCounter consumer;
        host.setConsumer(&consumer);
        CSkinObject* skin = host.skinObject();

        QWidget form;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
        // The form's widgets are found by object name, the same names that setElementText takes.
        cancel->setObjectName(QStringLiteral("cancel"));
        auto* status1 = new QLabel(&form);
        status1->setObjectName(QStringLiteral("status1"));
        auto* status2 = new QLabel(&form);
        status2->setObjectName(QStringLiteral("status2"));
        form.show();

        // This text is set before a form exists. The skin object has to keep it and write it to
        // the label on attaching, while the later status1 text goes straight to its label.
        skin->setElementText(QStringLiteral("status2"), QStringLiteral("12 images"));
        skin->attachForm(&form);
        skin->setElementText(QStringLiteral("status1"), QStringLiteral("Creating thumbnails"));
        QCOMPARE(status1->text(), QStringLiteral("Creating thumbnails"));
        QCOMPARE(status2->text(), QStringLiteral("12 images"));

        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(consumer.count, 1);
        // With the consumer taken away, a click on the still attached form must pass without a
        // call, so the count stays at 1.
        host.setConsumer(nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(consumer.count, 1);
    }
};

ZEL_QTEST_MAIN(SplashSkinTest)
#include "test_splash_skin.moc"
