/*
 * Checks TProgressMeter, which sits between a run's many Step and SetPosition calls and its
 * QProgressBar: it passes a change on only when the bar would look different, at most once per
 * interval, and Show pushes out whatever is still pending. The tests count valueChanged signals on
 * Bar() as repaints, with the spy made after SetRange so the range setup is not counted. An
 * interval of 0 lets every visible change through at once, while the last test uses an interval
 * far longer than the test itself, so only Show can update the bar.
 */
#include "progress_meter.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class ProgressMeterTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row steps `steps` times from 0, and a repaint is expected only when the position crosses
  // a new thousandth of the range. With 2000 and 5 steps, a thousandth is 2 steps, so the bar
  // moves at 2 and 4 and shows 4. With 1000001, the thousandth reached by the last step is the end
  // itself, so it shows 1000001. Steps past the maximum stop at it, and an empty or negative range
  // never moves.
  void repaintsOnlyWhenTheBarLooksDifferent_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("repaints");
    QTest::addColumn<int>("shown");  // the value the bar shows afterwards
    QTest::newRow("a step per thousandth") << 1000 << 1000 << 1000 << 1000;
    QTest::newRow("fewer steps than thousandths") << 10 << 10 << 10 << 10;
    QTest::newRow("a million lines") << 1000000 << 1000000 << 1000 << 1000000;
    QTest::newRow("a thousandth every 1.5 steps") << 1500 << 1500 << 1000 << 1500;
    QTest::newRow("below the first thousandth") << 2000 << 1 << 0 << 0;
    QTest::newRow("every other step") << 2000 << 5 << 2 << 4;
    QTest::newRow("the last step shows the end") << 1000001 << 1000001 << 1000 << 1000001;
    QTest::newRow("steps beyond the maximum") << 3 << 10 << 3 << 3;
    QTest::newRow("empty range") << 0 << 5 << 0 << 0;
    QTest::newRow("negative range is empty") << -4 << 5 << 0 << 0;
    QTest::newRow("largest range") << 0x7FFFFFFF << 3 << 0 << 0;
  }
  void repaintsOnlyWhenTheBarLooksDifferent() {
    QFETCH(int, maximum);
    QFETCH(int, steps);
    QFETCH(int, repaints);
    QFETCH(int, shown);
    QWidget parent;
    TProgressMeter meter(&parent, 0);
    meter.SetRange(maximum);
    QCOMPARE(meter.Bar()->value(), 0);
    QSignalSpy changes(meter.Bar(), &QProgressBar::valueChanged);
    for (int i = 0; i < steps; ++i) meter.Step();
    QCOMPARE(changes.size(), repaints);
    QCOMPARE(meter.Bar()->value(), shown);
  }

  void positionIsHeldWithinTheRange_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("shown");
    QTest::newRow("inside") << 100 << 17 << 17;
    QTest::newRow("above") << 100 << 170 << 100;
    QTest::newRow("below") << 100 << -1 << 0;
    QTest::newRow("empty range") << 0 << 5 << 0;
  }
  void positionIsHeldWithinTheRange() {
    QFETCH(int, maximum);
    QFETCH(int, set);
    QFETCH(int, shown);
    QWidget parent;
    TProgressMeter meter(&parent, 0);
    meter.SetRange(maximum);
    // SetPosition clamps into [0, maximum]; with an empty range the following step also stays at
    // 0.
    meter.SetPosition(set);
    QCOMPARE(meter.Bar()->value(), shown);
    // Steps go on from there.
    meter.Step();
    QCOMPARE(meter.Bar()->value(), std::min(shown + 1, maximum));
  }

  // A run steps its bars far more often than a person can see: between two
  // updates of the bar a whole interval passes, and Show catches up.
  void showsAtMostOnceAnInterval() {
    QWidget parent;
    TProgressMeter meter(&parent, 3600 * 1000);
    // Only the first SetRange shows at once; the later SetRange(3) waits for Show, like the steps
    // do.
    meter.SetRange(10);  // the first change shows at once
    QCOMPARE(meter.Bar()->maximum(), 10);
    QSignalSpy changes(meter.Bar(), &QProgressBar::valueChanged);
    for (int i = 0; i < 5; ++i) meter.Step();
    meter.SetPosition(7);
    QCOMPARE(changes.size(), 0);
    meter.Show();
    QCOMPARE(meter.Bar()->value(), 7);
    meter.SetRange(3);
    for (int i = 0; i < 3; ++i) meter.Step();
    QCOMPARE(meter.Bar()->maximum(), 10);
    meter.Show();
    QCOMPARE(meter.Bar()->maximum(), 3);
    QCOMPARE(meter.Bar()->value(), 3);
    meter.Show();  // nothing new
    QCOMPARE(changes.size(), 2);
  }
};

QTEST_MAIN(ProgressMeterTest)
#include "progress_meter_test.moc"
