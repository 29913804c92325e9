// The JSON tree view on a tree of 100,000 values (8,334 records of 12 values each: numbers,
// strings, booleans, a small array and a small object, under "data"), in an 800 x 500 view on
// screen; showing it lists the 8,334 records, collapsed.
//   BM_BareShow, BM_BareSearch   the baseline: a bare lazy QAbstractItemModel over the same
//                                QJsonValue in a plain QTreeView (two levels expanded; for the
//                                search, every node made and every row expanded), then painted
//   BM_TreeShow                  ZVJSONTreeView::setJSONObject and a paint
//   BM_TreeSearch                a search typed into the view, until it is applied and painted
//   BM_TreeRecolour              a second search over the tree the first one expanded
// Times are the main thread's CPU time, so that other work on a busy machine does not count, and
// the search delay (scaled to nothing here) is not timed. vs_bare: the view's time over the
// baseline's, same step, same run.

#include "bench/common/WidgetBenchMain.h"
#include "inspector/body/ZVJSONTreeModel.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "platform/Clock.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

const QJsonValue& bigTree()
{
    static const QJsonValue tree = [] {
        QJsonArray records;
        for (int i = 0; i < 8334; ++i) {
            records.append(QJsonObject{
                {"id", i},
                {"name", QStringLiteral("record %1").arg(i)},
                {"active", i % 2 == 0},
                {"score", i * 0.25},
                {"tags", QJsonArray{"alpha", "beta", i}},
                {"where", QJsonObject{{"x", i}, {"y", QStringLiteral("row-%1").arg(i)}}},
            });
        }
        // The shape of a typical API answer: the records under "data", a little beside them.
        return QJsonValue(QJsonObject{{"data", records}, {"meta", QJsonObject{{"count", records.size()}}}});
    }();
    return tree;
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The bare baseline: nodes made on demand, texts made in data(), nothing else.
struct BareNode {
    QJsonValue value;
    QString key;
    BareNode* parent = nullptr;
    int row = 0;
    bool loaded = false;
    std::vector<std::unique_ptr<BareNode>> children;

    int count() const
    {
        return value.isObject() ? int(value.toObject().size()) : value.isArray() ? int(value.toArray().size()) : 0;
    }
    void load()
    {
        if (loaded)
            return;
        loaded = true;
        int i = 0;
        auto add = [&](const QString& k, const QJsonValue& v) {
            children.push_back(std::unique_ptr<BareNode>(new BareNode{v, k, this, i++, false, {}}));
        };
        if (value.isObject()) {
            const QJsonObject o = value.toObject();
            for (auto it = o.constBegin(); it != o.constEnd(); ++it)
                add(it.key(), it.value());
        } else if (value.isArray()) {
            const QJsonArray a = value.toArray();
            for (qsizetype j = 0; j < a.size(); ++j)
                add(QStringLiteral("[%1]").arg(j), a.at(j));
        }
    }
    void loadAll()
    {
        load();
        for (auto& c : children)
            c->loadAll();
    }
};

class BareModel : public QAbstractItemModel {
public:
    explicit BareModel(const QJsonValue& value)
        : m_root(new BareNode{value, QStringLiteral("root"), nullptr, 0, false, {}})
    {
    }
    BareNode* root() const { return m_root.get(); }
    static BareNode* node(const QModelIndex& i) { return static_cast<BareNode*>(i.internalPointer()); }
    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        if (!parent.isValid())
            return createIndex(row, column, m_root.get());
        BareNode* p = node(parent);
        p->load();
        return createIndex(row, column, p->children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        BareNode* p = node(child)->parent;
        return p ? createIndex(p->row, 0, p) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return !parent.isValid() ? 1 : parent.column() == 0 ? node(parent)->count() : 0;
    }
    int columnCount(const QModelIndex&) const override { return 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        const BareNode* n = node(index);
        if (index.column() == 0)
            return n->key;
        if (index.column() == 1)
            return QString::number(int(n->value.type()));
        return n->value.isString() ? n->value.toString() : QString::number(n->value.toDouble());
    }

private:
    std::unique_ptr<BareNode> m_root;
};

std::map<std::string, double>& bareTimes()
{
    static std::map<std::string, double> times;
    return times;
}

void report(benchmark::State& state, double totalMs, int runs, const std::string& step, bool bare)
{
    const double mean = totalMs / runs;
    if (bare)
        bareTimes()[step] = mean;
    else if (bareTimes().count(step))
        state.counters["vs_bare"] = mean / bareTimes()[step];
}

// Work the views left queued for later (delayed layouts, scroll bar updates, the repaint itself)
// belongs to the step that queued it.
void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Runs `once` per iteration (it returns the CPU milliseconds of the step it times) and reports.
void timed(benchmark::State& state, const std::string& step, bool bare, const std::function<double()>& once)
{
    double total = 0;
    for (auto _ : state) {
        const double ms = once();
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    report(state, total, int(state.iterations()), step, bare);
}

struct BareTree {
    QTreeView view;
    BareModel model{bigTree()};
    BareTree()
    {
        view.setUniformRowHeights(true);
        view.resize(800, 500);
        view.show();
        drain();
    }
};

void BM_BareShow(benchmark::State& state)
{
    timed(state, "show", true, [] {
        BareTree tree;
        const qint64 start = threadCpuNs();
        tree.view.setModel(&tree.model);
        const QModelIndex root = tree.model.index(0, 0, QModelIndex());
        tree.view.expand(root);
        for (int i = 0; i < tree.model.rowCount(root); ++i)
            tree.view.expand(tree.model.index(i, 0, root));
        drain();
        return double(threadCpuNs() - start) / 1e6;
    });
}

void BM_BareSearch(benchmark::State& state)
{
    timed(state, "search", true, [] {
        BareTree tree;
        tree.view.setModel(&tree.model);
        drain();
        const qint64 start = threadCpuNs();
        tree.model.root()->loadAll();
        tree.view.expandAll();
        drain();
        return double(threadCpuNs() - start) / 1e6;
    });
}

// Members sort by key: data, meta; in a record active, id, name, score, tags, where.
const QList<int> kNameOf4{0, 4, 2};

struct ShownTree {
    ZVJSONTreeView view;
    ShownTree()
    {
        view.resize(800, 500);
        view.show();
        drain();
    }
    double show()
    {
        const qint64 start = threadCpuNs();
        view.setJSONObject(bigTree());
        drain();
        return double(threadCpuNs() - start) / 1e6;
    }
    // Types a search, waits for it to take effect and lets the work it queued run (the repaint
    // too); the CPU time it took. The row at `match` (child rows from the root) must then show as a match.
    double search(const QString& text, const QList<int>& match)
    {
        QEventLoop loop;
        QObject::connect(&view, &ZVJSONTreeView::searchApplied, &loop, &QEventLoop::quit);
        const qint64 start = threadCpuNs();
        view.setSearchText(text);
        loop.exec();
        drain();
        const double ms = double(threadCpuNs() - start) / 1e6;
        QModelIndex probe = view.model()->index(0, 0);
        for (int row : match)
            probe = view.model()->index(row, 0, probe);
        if (!view.rowMatchesSearch(probe))
            qFatal("the search for %s did not colour its match", qPrintable(text));
        return ms;
    }
};

void BM_TreeShow(benchmark::State& state)
{
    timed(state, "show", false, [] { return ShownTree().show(); });
}

void BM_TreeSearch(benchmark::State& state)
{
    zd::ScopedTimeScale noDelay(0);
    timed(state, "search", false, [] {
        ShownTree tree;
        tree.show();
        return tree.search(QStringLiteral("record 4"), kNameOf4);
    });
}

void BM_TreeRecolour(benchmark::State& state)
{
    zd::ScopedTimeScale noDelay(0);
    timed(state, "recolour", false, [] {
        ShownTree tree;
        tree.show();
        tree.search(QStringLiteral("record 4"), kNameOf4);
        return tree.search(QStringLiteral("alpha"), {0, 0, 4, 0});
    });
}

BENCHMARK(BM_BareShow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeShow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSearch)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeSearch)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRecolour)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zd::bench::runWidgetBenchmarks(argc, argv);
}
