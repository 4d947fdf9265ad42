// nut-notify: upsmon's NOTIFYCMD. Its message argument is ignored.
#include "notify_adapter.h"

int main() { return RunNotifyAdapter(kNutAdapter); }
