#pragma once
// The private state of CollectionView, shared by its implementation files.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/ui/CollectionView.h"

namespace kestrevane::platform {

struct CollectionView::BatchOps {
    std::set<int> insertedSections, deletedSections, reloadedSections;
    std::vector<std::pair<int, int>> movedSections;
    std::vector<IndexPath> insertedItems, deletedItems, reloadedItems;
    std::vector<std::pair<IndexPath, IndexPath>> movedItems;
    /// `reloadData` ran inside the batch: there are no counts before it to check against.
    bool reloadedAll = false;
};

struct CollectionView::Impl {
    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> pools_;  // by kind + id
    std::map<Key, Shown> shown_;
    std::optional<std::vector<int>> counts_;
    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool prefetchingEnabled_ = true;
    std::unique_ptr<BatchOps> batch_;
};

} // namespace kestrevane::platform
