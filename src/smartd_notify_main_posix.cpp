// smartd-notify: smartd's -M exec program.
#include "notify_adapter.h"

int main() { return RunNotifyAdapter(kSmartdAdapter); }
