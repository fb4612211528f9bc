// The modular application of the real-runtime tests: started from a module path, as
// an application whose runtime was made with jlink is.
module corvane.modapp {}
