// An adapter's program: the build names it (QUILLMET_ADAPTER, a row's name
// in adapter_table.h) and compiles this once for every row. nut-notify is
// upsmon's NOTIFYCMD or upssched's CMDSCRIPT; smartd-notify smartd's -M exec
// program.
#include "notify_adapter.h"

constexpr const NotifyAdapter *kAdapter = FindAdapter(&NotifyAdapter::name, QUILLMET_ADAPTER);
constexpr bool IsRow(const NotifyAdapter *adapter) { return adapter != nullptr; }
static_assert(IsRow(kAdapter), "QUILLMET_ADAPTER names no row of kNotifyAdapters");

int main(int argc, char **argv) { return RunNotifyAdapter(*kAdapter, argc, argv); }
