// Evaluated before any other module of the page: the prototype of all plain objects is frozen, so that no code
// loaded later (a library, or a value crafted to pollute it) can add or change members every object inherits.
Object.freeze(Object.prototype);
