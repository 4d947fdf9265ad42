// smartd-notify: smartd's -M exec program.
#include "notify_adapter.h"

int main(int argc, char **argv) { return RunNotifyAdapter(kSmartdAdapter, argc, argv); }
