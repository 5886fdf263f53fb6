// The input kinds, one line each, in the order --help and the errors name
// them. Each row is defined in its back-end's file (kPulseInput in
// PulseCapture.cpp ...). Included by InputKinds.cpp only.
ORVAKE_INPUT_KIND(kPulseInput)
ORVAKE_INPUT_KIND(kAlsaInput)
ORVAKE_INPUT_KIND(kPipeInput)
ORVAKE_INPUT_KIND(kStdinInput)
ORVAKE_INPUT_KIND(kDemoInput)
