#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class ZVDataProcesser;

// The process-wide registry of data processers by board id string ("LCL", "REM<host>:<port>@...",
// ...). Every screen of a board finds its processer here at each use rather than keeping it, so a
// new binding under the same id is picked up everywhere at once. The registry holds its processers
// strongly; a closed board's processer stays registered (disconnected) until it is replaced.
class ZVDataManager {
public:
    static ZVDataManager& sharedInstance();

    // A new processer under the id, replacing (and releasing) any kept for it. The replaced one
    // is not disconnected here.
    static std::shared_ptr<ZVDataProcesser> bindProcesserId(const QString& idString);
    // Exact, case-sensitive match; null for an id never bound.
    static std::shared_ptr<ZVDataProcesser> getProcesserOfId(const QString& idString);
    // Disconnects the processer kept for the id, if any, and forgets it.
    static void removeId(const QString& idString);

private:
    ZVDataManager() = default;

    std::mutex m_lock;
    QHash<QString, std::shared_ptr<ZVDataProcesser>> m_dic;
};
