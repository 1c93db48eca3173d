# A closed cube: 8 vertices, 6 quadrilaterals wound anticlockwise seen from outside.
Vertex 1 0 0 0
Vertex 2 1 0 0
Vertex 3 1 1 0
Vertex 4 0 1 0
Vertex 5 0 0 1
Vertex 6 1 0 1
Vertex 7 1 1 1
Vertex 8 0 1 1
Face 1 1 4 3 2
Face 2 5 6 7 8
Face 3 1 2 6 5
Face 4 2 3 7 6
Face 5 3 4 8 7
Face 6 4 1 5 8
