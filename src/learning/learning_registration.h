#ifndef VASKEL_LEARNING_LEARNING_REGISTRATION_H
#define VASKEL_LEARNING_LEARNING_REGISTRATION_H

// Makes strategy learning known to the game checker, which sits below this library and cannot
// name its classes: learning queries (minE, maxE, minPr, maxPr) are answered by `MolvSMC`
// (loop/molv_smc.h), and loadStrategy reads strategy files with `loadSimpleTreeStrategy`
// (simpletree/simple_tree_strategy.h). The programs call it once at start-up, before the first
// query.

void registerStrategyLearning();

#endif
