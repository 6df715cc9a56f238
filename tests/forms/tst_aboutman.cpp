#include <QtTest>
class TestAboutman : public QObject { Q_OBJECT };
QTEST_MAIN(TestAboutman)
#include "tst_aboutman.moc"
