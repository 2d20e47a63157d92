// With string 101 empty the window menu gets neither the separator nor the
// about item; the icon is still set.
#include <QMenu>
#include <QtTest>

#include "dialog_test_support.h"
#include "lumbox_dlg.h"
#include "scene/builtin_scene.h"
#include "string_table.h"

namespace lumbox {
const StringResource g_stringTable[] = {{101, ""}};
const int g_stringTableSize = 1;
}  // namespace lumbox

class EmptyAboutStringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumbox::BuildScene(); }
    void cleanupTestCase() { lumbox::DestroyScene(); }

    void menuHasOnlyClose() {
        CLumboxDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, lumbox::test::kGenerousMs));
        const QList<QAction*> items = dlg.GetSystemMenu()->actions();
        QCOMPARE(items.size(), 1);
        QVERIFY(!items[0]->isSeparator());
        QVERIFY(!dlg.windowIcon().isNull());
    }
};

QTEST_MAIN(EmptyAboutStringTest)
#include "empty_about_string_test.moc"
