#include "QuestionQueue.h"

#include "TavTestRegistry.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The questions of the main window's dialog: the one on screen keeps its
// words and action until answered, the others wait, bounded, and a waiting
// question about an object that went is not asked.
class QuestionQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void asksOneQuestionAtATime_data();
    void asksOneQuestionAtATime();
    void answerEndsOnlyTheQuestionOnScreen();

private:
    // The question on screen as "title: text", or "" when none is.
    static QString _shown(const QuestionQueue& questions);
};

QString QuestionQueueTest::_shown(const QuestionQueue& questions)
{
    return questions.asking() ? questions.title() + QStringLiteral(": ") + questions.text() : QString();
}

void QuestionQueueTest::asksOneQuestionAtATime_data()
{
    // Each asked as "title: text"; an object is gone before the first answer
    // for the questions listed under "gone" (by their place in "asked").
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QList<int>>("gone");
    // The questions on screen, one after the answer to the other, and the
    // titles dropped on the way.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("one") << QStringList{"上传航点: upload"} << QList<int>{} << QStringList{"上传航点: upload"}
                         << QStringList{};
    QTest::newRow("in the order asked")
        << QStringList{"上传航点: upload", "设备任务: plane", "退出地面站: close"} << QList<int>{}
        << QStringList{"上传航点: upload", "设备任务: plane", "退出地面站: close"} << QStringList{};
    QTest::newRow("a later one of a title takes the waiting one's place")
        << QStringList{"上传航点: upload", "设备任务: copter", "退出地面站: close", "设备任务: plane"} << QList<int>{}
        << QStringList{"上传航点: upload", "退出地面站: close", "设备任务: plane"} << QStringList{};
    QTest::newRow("the title on screen asked again waits")
        << QStringList{"设备任务: copter", "设备任务: plane"} << QList<int>{}
        << QStringList{"设备任务: copter", "设备任务: plane"} << QStringList{};
    QTest::newRow("the object of the one on screen gone: still asked")
        << QStringList{"上传航点: upload", "设备任务: plane"} << QList<int>{0}
        << QStringList{"上传航点: upload", "设备任务: plane"} << QStringList{};
    QTest::newRow("the object of a waiting one gone: dropped")
        << QStringList{"上传航点: upload", "设备任务: copter", "退出地面站: close"} << QList<int>{1}
        << QStringList{"上传航点: upload", "退出地面站: close"} << QStringList{"设备任务"};
    QTest::newRow("every waiting one gone")
        << QStringList{"上传航点: upload", "设备任务: copter", "读取航点: read"} << QList<int>{1, 2}
        << QStringList{"上传航点: upload"} << QStringList{"设备任务", "读取航点"};
}

void QuestionQueueTest::asksOneQuestionAtATime()
{
    QFETCH(QStringList, asked);
    QFETCH(QList<int>, gone);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, dropped);

    QuestionQueue questions;
    QSignalSpy droppedSpy(&questions, &QuestionQueue::dropped);
    std::vector<std::unique_ptr<QObject>> objects;
    for (int i = 0; i < asked.count(); ++i) {
        objects.push_back(std::make_unique<QObject>());
        const QStringList words = asked[i].split(QStringLiteral(": "));
        const bool atOnce = questions.ask(words[0], words[1], QJSValue(i), objects.back().get());
        QCOMPARE(atOnce, i == 0);
        // Whatever is asked, the first stays on screen.
        QCOMPARE(_shown(questions), asked.first());
    }
    for (int i : gone) {
        objects[size_t(i)].reset();
    }

    QStringList seen{_shown(questions)};
    while (true) {
        const QString answered = _shown(questions);
        const QJSValue action = questions.answer(true);
        QCOMPARE(action.toInt(), asked.indexOf(answered));
        QVERIFY(!questions.asking());
        if (!questions.showNext()) {
            break;
        }
        seen.append(_shown(questions));
    }
    QCOMPARE(seen, shown);
    QStringList droppedTitles;
    for (const QList<QVariant>& arguments : qAsConst(droppedSpy)) {
        droppedTitles.append(arguments.first().toString());
    }
    QCOMPARE(droppedTitles, dropped);
}

// "取消" gives no action; an answer with nothing on screen ends nothing; the
// next question waits for its turn, also after an answer.
void QuestionQueueTest::answerEndsOnlyTheQuestionOnScreen()
{
    QJSEngine engine;
    QuestionQueue questions;
    QSignalSpy changed(&questions, &QuestionQueue::questionChanged);
    QVERIFY(questions.answer(true).isUndefined());
    QVERIFY(!questions.showNext());
    QCOMPARE(changed.count(), 0);

    const QJSValue upload = engine.evaluate(QStringLiteral("(function () { return 'upload' })"));
    const QJSValue prompt = engine.evaluate(QStringLiteral("(function () { return 'prompt' })"));
    QVERIFY(questions.ask(QStringLiteral("上传航点"), QStringLiteral("upload"), upload, nullptr));
    QVERIFY(!questions.ask(QStringLiteral("设备任务"), QStringLiteral("prompt"), prompt, nullptr));
    QCOMPARE(changed.count(), 1);
    // On screen, it cannot be shown again over itself.
    QVERIFY(!questions.showNext());
    QCOMPARE(questions.title(), QStringLiteral("上传航点"));

    QVERIFY(questions.answer(false).isUndefined());
    QVERIFY(!questions.asking());
    QVERIFY(questions.title().isEmpty());
    QVERIFY(questions.answer(true).isUndefined());
    QVERIFY(questions.showNext());
    QCOMPARE(questions.title(), QStringLiteral("设备任务"));
    QCOMPARE(questions.answer(true).call().toString(), QStringLiteral("prompt"));
    QVERIFY(!questions.showNext());
    QCOMPARE(changed.count(), 4);
}

TAV_REGISTER_TEST(QuestionQueueTest)
#include "QuestionQueueTest.moc"
