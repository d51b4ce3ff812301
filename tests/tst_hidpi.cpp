#include "WindowRig.h"

#include <QImage>
#include <QPushButton>
#include <QTest>

// Run at a scale factor of 2 (see CMakeLists.txt); tst_window runs there too, so every
// layout, caption and list check of the window holds at that scale as well.
class HiDpiTest : public QObject
{
    Q_OBJECT

private:
    TempSettings m_settings;

private slots:
    void runsAtScaleTwo()
    {
        WindowRig rig;
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        QCOMPARE(rig->devicePixelRatio(), 2.0);
    }

    // Twips follow the logical DPI, so the window keeps its layout in logical pixels and
    // draws it with twice the device pixels.
    void layoutKeepsItsLogicalSize()
    {
        WindowRig rig;
        QCOMPARE(rig->twips(1440), rig->logicalDpiX());
        QCOMPARE(rig->b_readDatalog->geometry(),
                 QRect(rig->twips(7080), rig->twips(5640), rig->twips(1695), rig->twips(615)));
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        const QPixmap drawn = rig->centralWidget()->grab();
        QCOMPARE(drawn.size(), QSize(rig->twips(9180), rig->twips(6435)) * 2);
    }

    // The window icon holds the sizes drawn for it; at scale 2 a frame asking for n logical
    // pixels gets the drawing made for 2n, not a stretched one.
    void windowIconIsDrawnForTheScale_data()
    {
        QTest::addColumn<int>("logical");
        for (int size : {16, 24, 32, 64, 128})
            QTest::addRow("%d px", size) << size;
    }
    void windowIconIsDrawnForTheScale()
    {
        QFETCH(int, logical);
        WindowRig rig;
        const QIcon icon = rig->windowIcon();
        QList<int> sizes;
        for (const QSize &size : icon.availableSizes())
            sizes << size.width();
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));

        const QPixmap pixmap = icon.pixmap(QSize(logical, logical), rig->devicePixelRatio());
        QCOMPARE(pixmap.size(), QSize(logical, logical) * 2);
        QImage drawn(QStringLiteral(":/icons/%1x%1/apps/" LMRK_APP_ID ".png").arg(logical * 2));
        QVERIFY(!drawn.isNull());
        drawn.setDevicePixelRatio(2);
        // Compared as the pixmap keeps them: premultiplied.
        QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

QTEST_MAIN(HiDpiTest)
#include "tst_hidpi.moc"
