// How the window holds up where it is tight or borrows a box from the system, checked with real X input
// (xdotool) and screenshots that are looked at: at the minimum size 760 × 520 the object list shows
// three rows, scroll thumbs stay long enough to take, and the cut hint lines show their whole text in
// a tooltip; the delete question is a dark box like the window, answered with the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include "main/main.hpp"
#include "scene/scene.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

class Look : public RealInputEditor {
protected:
    // The view's scroll bar of that orientation and its thumb's length on screen.
    double thumb_length(QQuickItem* view, Qt::Orientation orientation) {
        QQuickItem* bar = nullptr;
        for (QQuickItem* it : view->childItems())
            if (it->inherits("QQuickScrollBar") && it->property("orientation").toInt() == orientation) bar = it;
        EXPECT_NE(bar, nullptr) << "no scroll bar";
        if (!bar) return 0;
        // The view lays out its content after the rows arrive.
        EXPECT_TRUE(wait_for([&] { return bar->property("size").toDouble() < 1.0; })) << "nothing overflows";
        settle(window());
        auto* thumb = qvariant_cast<QQuickItem*>(bar->property("contentItem"));
        EXPECT_NE(thumb, nullptr);
        return thumb ? (orientation == Qt::Vertical ? thumb->height() : thumb->width()) : 0;
    }
    // Rows of the object list that lie whole inside it.
    int rows_in_view() {
        QQuickItem* list = named(QStringLiteral("objectListScroll"));
        int n = 0;
        for (QQuickItem* r : find_items(window().contentItem(), QStringLiteral("objectRow")))
            n += r->isVisible() && inside(r, list);
        return n;
    }
    std::vector<QQuickItem*> open_tooltips() {
        std::vector<QQuickItem*> out;
        for (QQuickItem* tip : find_items(window().contentItem(), QStringLiteral("tooltipPopup")))
            if (tip->isVisible()) out.push_back(tip);
        return out;
    }
    // The pointer rests on the line until its tooltip opens (from none open); the tooltip's text.
    QString tooltip_of(QQuickItem* line) {
        park_pointer();
        EXPECT_TRUE(wait_for([&] { return open_tooltips().empty(); })) << "a tooltip stayed open";
        move_pointer(global_centre(line));
        EXPECT_TRUE(wait_for([&] { return open_tooltips().size() == 1; }))
            << "no tooltip opened over " << line->objectName().toStdString();
        const auto tips = open_tooltips();
        QQuickItem* label = tips.empty() ? nullptr : find_item(tips.front(), QStringLiteral("tipLabel"));
        return label ? label->property("text").toString() : QString();
    }
};

}  // namespace

// 760 × 520: a scene of twelve objects shows at least three whole rows in the object list, every
// palette button whole above it; the thumbs of the object list, the properties panel and a 30-card
// library are 24 px or longer; the cut hint and caption lines show their whole texts in tooltips.
TEST_F(Look, TheMinimumSizeKeepsListRowsThumbsAndHintsUsable) {
    add_cubes(12);
    app().invoke_select_object(QString::number(scene().objects().front().id), false);
    resize_window(760, 520);
    park_pointer();
    EXPECT_GE(rows_in_view(), 3) << "the object list shows fewer than three rows";
    QQuickItem* panel = named(QStringLiteral("leftPanel"));
    const double divider = named(QStringLiteral("objectsDivider"))->mapToItem(panel, QPointF(0, 0)).y();
    QRectF previous;
    for (const char* shape : {"shapeCube", "shapeSphere", "shapeCylinder", "shapeCone", "shapePyramid", "shapeTorus",
                              "shapeSketch"}) {
        QQuickItem* b = named(QLatin1String(shape));
        const QRectF r = b->mapRectToItem(panel, QRectF(0, 0, b->width(), b->height()));
        EXPECT_LT(r.bottom(), divider) << shape << " runs into the list";
        EXPECT_FALSE(r.intersects(previous)) << shape << " overlaps its neighbour";
        QQuickItem* caption = named(QStringLiteral("buttonCaption"), b);
        EXPECT_FALSE(caption->property("truncated").toBool()) << shape;
        EXPECT_LE(caption->property("contentHeight").toDouble(), caption->height() + 0.5) << shape;
        previous = r;
    }
    EXPECT_GE(thumb_length(named(QStringLiteral("objectListScroll")), Qt::Vertical), 23.5) << "object list";
    EXPECT_GE(thumb_length(named(QStringLiteral("propertiesContent")), Qt::Vertical), 23.5) << "properties panel";
    shot("look_min_size_editor.png");

    // A press on a compact button still adds its shape.
    button(named(QStringLiteral("shapeTorus")), 1);
    EXPECT_TRUE(wait_for([&] { return count() == 13; }));

    QQuickItem* hint = named(QStringLiteral("hintLine"));
    QQuickItem* caption = named(QStringLiteral("gridCaption"));
    ASSERT_TRUE(hint->property("truncated").toBool()) << "the hint fits: nothing to read";
    ASSERT_TRUE(caption->property("truncated").toBool());
    EXPECT_EQ(tooltip_of(hint), hint->property("text").toString());
    shot("look_min_size_hint_tooltip.png");
    EXPECT_EQ(tooltip_of(caption), caption->property("text").toString());
    shot("look_min_size_caption_tooltip.png");
    // The tooltip takes no press: a click on the line still reaches the 3D view and deselects.
    const int before = log.buttons;
    run(xdotool(), {QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(wait_for([&] { return log.buttons > before; }));
    EXPECT_TRUE(wait_for([&] { return group().isEmpty(); })) << "the press over the line did not reach the view";
    park_pointer();

    // The home page with a library of 30.
    std::vector<ProjectRow> library;
    for (int i = 0; i < 30; ++i)
        library.push_back({QStringLiteral("/home/u/Documents/Vexorin"), QStringLiteral("Проект %1").arg(i),
                           QStringLiteral("/home/u/Проект %1.vxn").arg(i)});
    app().invoke_show_home();
    library_settled();  // the folder's own listing lands first, then the test's rows
    app().set_projects(library);
    QQuickItem* list = named(QStringLiteral("projectList"));
    ASSERT_TRUE(wait_for([&] { return list->property("count").toInt() == 30; }));
    EXPECT_GE(thumb_length(list, Qt::Vertical), 23.5) << "home list";
    shot("look_min_size_home.png");
}

// "Удалить" on a card asks in a box of the window's dark colours: dark background, light text, no
// icon of the light style (the blue "?"), the buttons "Да" and "Нет"; "Нет" pressed with the pointer
// deletes nothing.
TEST_F(Look, TheDeleteQuestionIsDark) {
    app().invoke_show_home();
    ASSERT_TRUE(app().get_home_visible());
    library_settled();
    QQuickItem* remove = named(QStringLiteral("projectDeleteButton"));
    const std::filesystem::path file = editor->state.current_path->value();
    dialogs->real_questions = true;

    QImage drawn;
    QString title;
    QStringList words;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
        answer.stop();
        drawn = box->grab().toImage();
        pictures.keep(QStringLiteral("look_delete_question.png"), drawn);
        title = box->windowTitle();
        for (QAbstractButton* b : box->buttons()) words << b->text();
        QAbstractButton* no = box->button(QMessageBox::No);
        ASSERT_NE(no, nullptr);
        const QPoint at = no->mapToGlobal(no->rect().center());
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    });
    answer.start(20);
    button(remove, 1);  // returns once the question has been answered
    ASSERT_TRUE(wait_for([&] { return !answer.isActive() && !QApplication::activeModalWidget(); }))
        << "no question was shown, or it was never answered";
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(title, QStringLiteral("Удалить проект?"));
    words.sort();
    EXPECT_EQ(words, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    EXPECT_TRUE(std::filesystem::exists(file)) << "«Нет» deleted the project";

    ASSERT_FALSE(drawn.isNull());
    int light = 0, bluish = 0, pixels = 0;
    long long grey = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x, ++pixels) {
            const QColor c = drawn.pixelColor(x, y);
            grey += qGray(c.rgb());
            light += qGray(c.rgb()) > 200;
            bluish += c.blue() > 120 && c.blue() > c.red() + 60;
        }
    }
    std::printf("question box %dx%d: mean grey %.1f, light %d, bluish %d\n", drawn.width(), drawn.height(),
                double(grey) / pixels, light, bluish);
    EXPECT_LT(double(grey) / pixels, 80) << "the box is light";
    EXPECT_GT(light, 50) << "no light text on it";
    EXPECT_EQ(bluish, 0) << "a blue icon or highlight";
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
