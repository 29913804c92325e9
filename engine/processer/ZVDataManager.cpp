/*
 * Holds one heap-allocated registry; each static operation takes it and locks the mutex only
 * around the hash access.
 */
#include "engine/processer/ZVDataManager.h"

#include "engine/processer/ZVDataProcesser.h"

ZVDataManager& ZVDataManager::sharedInstance() {
    static ZVDataManager* instance = new ZVDataManager(); // never destroyed: processers outlive main
    return *instance;
}

std::shared_ptr<ZVDataProcesser> ZVDataManager::bindProcesserId(const QString& idString) {
    ZVDataManager& self = sharedInstance();
    // The new processer is made before the lock is taken, so its construction never holds up other
    // lookups.
    auto processer = ZVDataProcesser::create();
    std::shared_ptr<ZVDataProcesser> replaced;
    {
        std::lock_guard guard(self.m_lock);
        // value() returns a null pointer when nothing was bound under the id.
        replaced = self.m_dic.value(idString);
        self.m_dic.insert(idString, processer);
    }
    // `replaced` is released here, outside the lock.
    return processer;
}

std::shared_ptr<ZVDataProcesser> ZVDataManager::getProcesserOfId(const QString& idString) {
    ZVDataManager& self = sharedInstance();
    std::lock_guard guard(self.m_lock);
    return self.m_dic.value(idString);
}

void ZVDataManager::removeId(const QString& idString) {
    ZVDataManager& self = sharedInstance();
    std::shared_ptr<ZVDataProcesser> processer;
    {
        std::lock_guard guard(self.m_lock);
        // take() removes the entry and returns it, or null when the id is absent.
        processer = self.m_dic.take(idString);
    }
    // Disconnecting after the lock is released keeps a slow disconnect from blocking other
    // lookups.
    if (processer)
        processer->disconnect();
}
