// The column templates are instantiated once here for the five item types, so that every error
// in them shows when the package builds.
#include "crdt/colstore/column_data.h"

namespace tavry::crdt::colstore {

template class ColumnData<uint64_t>;
template class ColumnData<int64_t>;
template class ColumnData<bool>;
template class ColumnData<std::string>;
template class ColumnData<Bytes>;
template class ColumnDataIter<uint64_t>;
template class ColumnDataIter<int64_t>;
template class ColumnDataIter<bool>;
template class ColumnDataIter<std::string>;
template class ColumnDataIter<Bytes>;

}  // namespace tavry::crdt::colstore
