// Splash screen. Not in place yet: no splash thread is started.
#include "console/console.h"

void StartSplashScreen() {}

bool SplashThreadEnded() {
  return true;
}
