/* Functions for the model-import tests to bind to. */

int twice(int x) { return 2 * x; }

double half(double x) { return x / 2.0; }

static int touched = 0;

void touch(void) { touched = touched + 1; }

int touches(void) { return touched; }

/* Counts its calls: a model that calls it learns how often it was called before. */
static int ticks = 0;

int tick(void) { return ++ticks; }
