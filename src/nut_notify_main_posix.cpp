// nut-notify: upsmon's NOTIFYCMD, or upssched's CMDSCRIPT. upsmon's message
// argument is never read; upssched's timer name is the type.
#include "notify_adapter.h"

int main(int argc, char **argv) { return RunNotifyAdapter(kNutAdapter, argc, argv); }
